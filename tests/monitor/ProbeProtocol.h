// A small decoder over the decoder base, for tests of the base and of the router. Its frames,
// both directions: byte 0 the kind (0xE3 numbered element frames, 0xE1 keep-alives that are
// checked but never traced), byte 1 bits 4-6 the packet number, byte 2 the element, element
// data up to a CRC-16/X.25 trailer.
// Exchange elements: 0x06 ring, 0x29 display text (UTF-8; its first run of 3 or more digits is
// the number, less the AON_SKIP tokens), 0x3A release. Set elements: 0x01 hook up, 0x02 hook down, 0x03 key digit (byte 3).
#pragma once

#include <cstdint>
#include <string>

#include "protocols/BaseProtocol.h"
#include "protocols/GuardWords.h"
#include "protocols/ProtocolFactory.h"
#include "protocols/RecentValues.h"

namespace talvik_test {

class ProbeProtocol : public BaseProtocol {
 public:
  static constexpr std::uint8_t kCode = 0xE0;
  static constexpr const char* kName = "Probe";
  static constexpr int kGuardLine = 122;

  ProbeProtocol();
  ~ProbeProtocol() override;

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  void damageGuardWord() { guardWord2_ = 0x12345678; }
  static ProtocolKind kind() { return {kCode, kName, makeProtocol<ProbeProtocol>}; }

 private:
  bool decodeExchange(const std::uint8_t* data, int len);
  bool decodeSet(const std::uint8_t* data, int len);
  void findNumber(const std::string& text);
  void endOfCall();

  std::uint32_t guardWord1_ = kGuardWord;
  bool incoming_ = false;
  bool delivered_ = false;
  RecentValues<2> numbers_;
  std::uint32_t guardWord2_ = kGuardWord;
};

}  // namespace talvik_test
