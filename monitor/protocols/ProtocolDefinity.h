// The Definity decoder: the traffic between a Definity exchange and one of its digital sets on
// one monitored line. Frames of both directions: byte 0 the kind (0xE3 numbered element frames,
// 0xE1 frames checked but never traced), byte 1 bits 4-6 the sequence number, byte 2 the element,
// element data up to a CRC-16/X.25 trailer. The decoder follows the lamp, hook and display
// elements, takes the number and name of the other party out of the display text, and reports
// the call to connection 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "GuardWords.h"

class ProtocolDefinity : public BaseProtocol {
 public:
  static constexpr const char* kName = "Definity";
  static constexpr const char* kSource = "ProtocolDefinity";
  static constexpr int kGuardLine = 122;
  // Longest display buffer, screen text and number or name run.
  static constexpr std::size_t kTextMax = 70;
  // A screen longer than this after a display element is scanned whole and emptied.
  static constexpr std::size_t kFullScreen = 35;

  ProtocolDefinity();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  // A display code as its code page 1251 capital; every other byte unchanged.
  static std::uint8_t translateDisplayChar(std::uint8_t code);
  // Words of a name run that are prompts of the set, not a name.
  static bool isStopWord(std::string_view word);

 protected:
  std::uint32_t guardWord1_ = kGuardWord;

 private:
  bool decodeAts(const std::uint8_t* data, int len);
  bool decodeTa(const std::uint8_t* data, int len);
  void decodeLamps(const std::uint8_t* p, int count);
  void takeDisplay(const std::uint8_t* text, int len);
  void processDisplay();
  void scanOnEscape(std::uint8_t c);
  void scanOnCsi(std::uint8_t x);
  void scanOnCursor(std::uint8_t row);
  // The whole screen is scanned for a number and a name, then emptied.
  void scanScreen();
  void findNumber(bool mustEndBeforeEnd);
  void findName(bool mustEndBeforeEnd);
  // A new number or name of a call in progress, with a trailing blank: the caller's as one
  // InputText, the called party's character by character while the call is not yet connected.
  void deliver(std::string run, bool& changed, bool asDigits);
  void endOfCall();
  void logCallStatistics() const;

  std::string displayBytes_;  // display element bytes not yet turned into screen text
  std::string screen_;        // the display text window
  bool incoming_ = false;     // from a ring seen while idle to the end of the call
  bool connected_ = false;    // an in-call lamp came while the line was not idle
  std::string number_;
  std::string prevNumber_;
  bool numberChanged_ = false;
  std::string name_;
  std::string prevName_;
  bool nameChanged_ = false;
  bool blankSeen_ = false;  // the last screen byte that findName looked at was a blank
  bool delivered_ = false;  // a number or name of this call reached the connection

 protected:
  std::uint32_t guardWord2_ = kGuardWord;
};
