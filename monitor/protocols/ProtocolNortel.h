// The Nortel decoder: the traffic between a Nortel exchange and one of its digital system sets on
// one monitored line. Packets carry no check; the exchange's messages are told apart by their
// length, the set's are single bytes (keys and hook). The decoder collects the display texts word
// by word, delivers them with a history of the last four, and reports the call to connection 0;
// the call's start and end are also told in the main log ("=== hookOff ===" ...).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "BaseProtocol.h"

class ProtocolNortel : public BaseProtocol {
 public:
  static constexpr const char* kName = "Nortel";
  // Longest text collected while a call waits for delivery; characters beyond are dropped.
  static constexpr std::size_t kTextMax = 512;

  ProtocolNortel();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

 private:
  void decodeKey(std::uint8_t key);
  void decodeAts(const std::uint8_t* data, int len);
  void printSymbol(std::uint8_t symbol);
  void readDisplayText(const std::uint8_t* data, int len);
  void takeDisplayChar(char c);

  void setHookUp(bool up);
  void release();
  void evaluateHook();
  void hookOff();
  void ringOn();
  void hookOn();
  // Delivers a collected text when it holds more than one character after trimming.
  void deliverBuffer(std::string& text);
  void deliverText() { deliverBuffer(wordsA_); }
  void deliverDigits() { deliverBuffer(wordsB_); }
  bool deliverCandidate(const std::string& text);
  void detected(const std::string& text) const;
  void logCallStatistics() const;

  std::string printedText_;  // the printable characters of the current display packet
  std::string wordsA_;       // the display text word by word: the second word, the fourth ...
  std::string wordsB_;       // ... and the first, the third ...
  std::string memoryText_;   // shown while idle after a memory key
  std::string keyedDigits_;
  std::array<std::string, 4> sent_;  // the last four texts delivered, newest first
  bool hookUp_ = false;
  bool incoming_ = false;
  bool memoryKey_ = false;
  bool digitsKeyed_ = false;
  bool dialling_ = false;  // a keypad digit or a memory key was pressed
  bool wordToggle_ = false;  // the next display word goes to wordsA_
  bool delivered_ = false;
  bool digitsSent_ = false;  // a printed digit went out during the call
  std::uint32_t hookEvents_ = 0;  // bit 0 hook up, bit 1 hook down seen in this call
};
