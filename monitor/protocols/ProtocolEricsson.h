// The Ericsson decoder: the traffic between an Ericsson exchange and one of its digital system
// sets on one monitored line. Both directions carry one frame: byte 0 its length, byte 1 the
// packet number in the low four bits, byte 2 the payload type, the payload, and an 8-bit
// checksum; 0xFF fill bytes are taken out before decoding. Set payloads (types below 0x80) carry
// messages and keys, exchange payloads (0x80 and above) a run of elements: the states of the
// set's two line appearances, fields of the display's 16 segments (kept in an EricssonScreen)
// and display texts. The decoder takes numbers from the display and the keys and reports the call
// to connection 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "EricssonScreen.h"
#include "GuardWords.h"

class ProtocolEricsson : public BaseProtocol {
 public:
  static constexpr const char* kName = "Ericsson";
  static constexpr const char* kSource = "ProtocolEricsson";
  static constexpr int kGuardLineEndOfCall = 293;
  static constexpr int kGuardLineDestructor = 88;
  static constexpr int kMaxFrame = 128;

  ProtocolEricsson();
  ~ProtocolEricsson() override;

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

 protected:
  std::uint32_t guardWord1_ = kGuardWord;

 private:
  enum LineState : std::int32_t { kIdle = 0, kTalk = 2, kRing = 3, kHold = 4 };

  void handleFrame(Direction direction, const std::uint8_t* data, int len);
  // Takes every 0xFF between byte 2 and the checksum out of the frame; returns the new length.
  static int removeFillBytes(std::uint8_t* frame, int len);
  // Decodes the payload by its type; returns the trace line's direction text, or none.
  const char* dispatchPacket(const std::uint8_t* frame, int len);
  void decodeSetMessage(const std::uint8_t* frame, int len);
  void decodeKey(const std::uint8_t* frame, int len);
  // One exchange element with `remaining` bytes before the checksum; returns its size, or 0
  // when it does not fit (which ends the walk).
  int decodeElement(int remaining, const std::uint8_t* e);
  void decodeTextElement(const std::uint8_t* e);
  void decodeFieldText(int remaining, const std::uint8_t* e);
  void clearField(std::uint8_t seg);
  void lineIdle(std::uint8_t line);
  void lineTalk(std::uint8_t line);
  void lineHold(std::uint8_t code, std::uint8_t line);
  void lineRing(std::uint8_t line);

  void parseDisplayText(std::string_view text);
  void deliverNumber(const std::string& word);
  void evaluateLines();
  void startCall();
  void endOfCall();
  void onRing();

  void processScreen();
  void dumpScreen() const;
  bool checkGuards(int line) const;

  std::string keyBuffer_;      // digits keyed while no call was in progress
  std::string dialledDigits_;  // every digit keyed since the last end of call
  std::string idleNumber_;     // the last number shown while the line was idle
  std::string lastNumber_;
  std::string prevNumber_;
  bool incoming_ = false;
  LineState bLineState_ = kIdle;
  LineState aLineState_ = kIdle;
  bool hookLedSeen_ = false;  // a hook-lamp element was decoded in this packet
  bool bLineHeld_ = false;    // line B is on hold: its numbers are not the caller's
  bool delivered_ = false;

 protected:
  std::uint32_t guardWord2_ = kGuardWord;
  std::uint32_t guardWord3_ = kGuardWord;

 private:
  EricssonScreen screen_;
  bool screenCleared_ = false;  // a clear-field element was handled in this packet

 protected:
  std::uint32_t guardWord4_ = kGuardWord;
};
