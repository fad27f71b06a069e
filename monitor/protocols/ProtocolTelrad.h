// The Telrad decoder: the traffic between a Telrad exchange and one of its digital system sets
// on one monitored line. Exchange frames start with 0x00 and carry commands marked by 0xFE at
// byte 3; set frames carry key codes; both end in a CRC-16/X.25 trailer. The decoder follows
// hook, speaker, ring and key elements, takes the other party's number from the display lines,
// and reports the call to connection 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "GuardWords.h"

class ProtocolTelrad : public BaseProtocol {
 public:
  static constexpr const char* kName = "Telrad";
  static constexpr const char* kSource = "ProtocolTelrad";
  static constexpr int kGuardLine = 122;
  // Longest display line, screen text and number run.
  static constexpr std::size_t kTextMax = 70;

  ProtocolTelrad();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

 protected:
  std::uint32_t guardWord1_ = kGuardWord;

 private:
  bool decodeAts(const std::uint8_t* data, int len);
  bool decodeTa(const std::uint8_t* data, int len);
  void decodeHook(std::uint8_t first, std::uint8_t second);
  void decodeRing(std::uint8_t first, std::uint8_t second);
  void decodeDisplay(const std::uint8_t* data, int len);
  void decodeTwoLineDisplay(const std::uint8_t* data, int len);
  void startUnlessInCall();
  void findNumber();
  void endOfCall();

  std::string displayBytes_;  // the first line of the last two-line display element
  std::string screen_;        // display text not yet scanned into a number
  bool digitsDialled_ = false;  // numbers of this call come from its keys only
  bool incoming_ = false;
  std::string number_;
  std::string prevNumber_;
  bool numberChanged_ = false;
  bool delivered_ = false;  // a number or key digit of this call reached the connection

 protected:
  std::uint32_t guardWord2_ = kGuardWord;
};
