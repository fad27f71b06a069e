// The LG decoder: the traffic between an LG exchange and one of its digital sets on one
// monitored line. Exchange packets are 4-byte commands (lamps, display characters, clock,
// resets), set packets 3-byte key messages (hook, dial keys, FLEX keys); the last byte of each
// carries a 2-bit parity. The decoder follows the hook and speaker state, the ring lamp and the
// keys, reads the display two characters at a time, picks a number and name words out of it,
// and reports the call to connection 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "RecentValues.h"

class ProtocolLG : public BaseProtocol {
 public:
  static constexpr const char* kName = "LG";
  static constexpr int kAtsLength = 4;
  static constexpr int kTaLength = 3;
  // Longest packet shown in the trace line of a bad-size packet.
  static constexpr int kTraceMax = 128;
  // Longest key buffer, number or word kept.
  static constexpr std::size_t kTextMax = 256;

  ProtocolLG();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  // A display byte as its code page 1251 character (0x00 for the codes the set does not show).
  static std::uint8_t convertDisplayChar(std::uint8_t code);
  // Prompts and labels of the display, which are never taken for a name.
  static bool isDisplayKeyword(std::string_view word);

 private:
  // True when the packet is an unchanged copy of the one decoded before it; remembers it.
  bool isRepeat(const std::uint8_t* data, int len);

  // Each returns whether the packet is traced.
  bool decodeAts(const std::uint8_t* p);
  void decodeLamps(const std::uint8_t* p);
  void decodeDisplay(const std::uint8_t* p);
  void decodeField(const std::uint8_t* p);
  void decodeCursor(const std::uint8_t* p);
  void decodeRingAndSpeaker(const std::uint8_t* p);
  void decodeReset(const std::uint8_t* p);
  void decodeTa(std::uint8_t message);
  void decodeDialKey(std::uint8_t message);
  void decodeFlexKey(std::uint8_t message);

  void collectNumber(char c);
  void collectWord(char c);
  bool numberDeliverable(char c) const;
  bool wordDeliverable() const;
  // A number or word of the call, after a blank and with one: the caller's as input characters
  // and a group end, the called party's as output characters.
  void deliver(std::string text, RecentValues<2>& recent);

  void onRing();
  void setSpeaker(bool on);
  void evaluateHook();
  void startCall();
  void endOfCall();

  std::string displayDigits_;
  std::string savedKeys_;    // dial keys released while no call was in progress
  std::string dialledKeys_;  // every dial key released since the last end of call
  bool repeatPending_ = false;
  std::uint8_t lastByte0_ = 0;
  std::uint8_t lastByte1_ = 0;
  int lastLength_ = 0;
  RecentValues<2> numbers_;  // the last two numbers delivered
  char prevChar_ = ' ';
  char charBeforeNumber_ = ' ';
  std::string nameWord_;
  RecentValues<2> words_;  // the last two words delivered
  char prevChar2_ = ' ';
  char charBeforeWord_ = ' ';
  bool incoming_ = false;
  bool speakerOn_ = false;
  bool handsetUp_ = false;
  bool numberDelivered_ = false;
  bool keyDuringCall_ = false;
  bool digitKeyDuringCall_ = false;
};
