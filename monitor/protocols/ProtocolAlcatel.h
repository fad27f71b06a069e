// The Alcatel decoder: the traffic between an Alcatel exchange and one of its digital sets on
// one monitored line. Packets come in pieces that are joined first; a packet holds one element
// (bytes 2 to len - 5) or, with byte 2 = 0x0B, sub-packets each led by its size. The decoder
// follows the hook, speaker, ring and key elements, reads numbers out of the display texts
// (UTF-8, turned into code page 1251) and reports the call to connection 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "AlcatelAssembly.h"
#include "BaseProtocol.h"

class ProtocolAlcatel : public BaseProtocol {
 public:
  static constexpr const char* kName = "Alcatel";
  // Longest run of keyed or echoed digits kept for one call.
  static constexpr std::size_t kDigitsMax = 128;

  ProtocolAlcatel();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  enum class TextKind { Number, Service, ServiceReset };
  // Service texts (prompts and messages of the exchange) give no number; ServiceReset ones
  // also forget the numbers seen so far.
  static TextKind classifyText(std::string_view text);
  // The characters of a display text that a number or name is read from: the prefixes
  // "Enquiry ", "Conv   " and CE|EE 83 87 skipped, letters, digits, ':', '.', '-', '&' and
  // blanks kept, '_' as '-'.
  static std::string readableText(std::string_view cp1251, bool* hasOther = nullptr);

 private:
  void decodePacket(Direction direction, std::span<const std::uint8_t> packet);
  void decodeSubPackets(Direction direction, const std::uint8_t* data, int len);
  void decodeElement(const std::uint8_t* q, int a);
  void decodeSetElement(const std::uint8_t* q, int a);
  void decodeSetKeypad(const std::uint8_t* q, int a);
  void decodeDisplay(const std::uint8_t* q, int a);
  void decodeExchangeHook(std::uint8_t code);
  void decodeDialEcho(const std::uint8_t* q, int a);
  void decodeDialItems(const std::uint8_t* q, int a);
  void decodeTextItems(const std::uint8_t* q, int a);

  // HookOff unless in call, then the digits keyed on hook; the annotation by the state.
  void hookOff(const char* inCall, const char* otherwise);
  void preDial();
  void keyDigit(char digit);
  void ring();
  void processText(const std::uint8_t* text, int count, bool reporting);
  void takeNumber(const std::string& text);
  void reportNumber();
  void endOfCall();
  void clearCall();

  CallReporter call_;  // connection 0, taken again for every element
  int inputSent_ = 0;
  int digitsSent_ = 0;
  int textPhase_ = 0;
  int inputHeld_ = 0;
  int phaseLocked_ = 0;
  int ringSeen_ = 0;
  int numberHasOther_ = 0;
  int textHasOther_ = 0;
  AlcatelAssembly taAssembly_;
  AlcatelAssembly atsAssembly_;
  std::string currentNumber_;
  std::string lastNumber_;
  std::string previousNumber_;
  std::string dialledDigits_;
  std::string keyedDigits_;
  std::uint16_t keysWhileIdle_ = 0;
};
