// The NEC decoder: the traffic between an NEC exchange and one of its digital system sets on one
// monitored line. An exchange packet is a chain of sub-packets (header 0x40 | length, command,
// parameters), each traced on its own; a set packet is 9 bytes holding a 12-bit header word and a
// 12-bit value word three times each, decided by majority. The decoder keeps a copy of the set's
// 4-row display, tells what each row shows, follows the hook, the speaker lamp and the in-call
// lamp, and reports the call to connection 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"

class ProtocolNec : public BaseProtocol {
 public:
  static constexpr const char* kName = "Nec";
  static constexpr int kRows = 4;
  static constexpr int kColumns = 32;
  static constexpr int kTaLength = 9;

  ProtocolNec();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  // The display row's text as the decoder holds it (32 characters).
  std::string_view displayRow(int row) const;

 private:
  enum CallType { NO_CALL = 0, INCOMING = 1, OUTGOING = 2 };

  void decodeSubPacket(const std::uint8_t* sub, int declared, int present);
  void decodeCommand(const std::uint8_t* command, int declared, int present);
  void decodeLamps(const std::uint8_t* pairs, int count);
  void writeDisplay(const std::uint8_t* entries, int count);
  void writeRow(int row, int column, const std::string& characters);
  void takeRowText(const std::string& text, bool annotateText);
  void rescanDisplay();
  int classifyText(const std::string& text, bool annotateText);
  void findNumber(const std::string& text);
  void parseWords(const std::string& text);
  void deliverWord(const std::string& word);

  bool decodeTa(const std::uint8_t* data);
  void decodeKey(std::uint16_t value);
  void decodeRingOff(std::uint16_t value);
  bool decodeHook(std::uint16_t value);

  void setHookFlag(bool up);
  void evaluateHook();
  void startCall();
  void endOfCall();
  void clearDisplay();

  int callType_ = NO_CALL;
  std::string rowText_;      // the row text of the current sub-packet, as it is to be classified
  std::string lastNumber_;   // the last number taken from the display
  std::string dialledDigits_;  // keyed since the last end of call
  std::string keyBuffer_;    // keyed while no call was in progress
  bool hookFlag_ = false;    // the exchange's hook flag is up
  bool speakerLed_ = false;
  bool inCall_ = false;      // the in-call lamp is on
  int lastRow_ = 0xFF;
  int lastColumn_ = 0xFF;
  std::string rowAccum_;     // text written to lastRow at rising columns, joined
  int rowExtent_ = 0;        // the largest column + length written to any row
  std::array<std::array<char, kColumns>, kRows> display_{};
  bool hookUp_ = false;      // the set reported hook up
  bool numberSent_ = false;
  bool keywordSeen_ = false;
  bool extraSent_ = false;   // digits added to an outgoing number were sent
  bool blockNumber_ = false;  // something was delivered in this call
  std::string lastWord_;
  std::string prevWord_;
};
