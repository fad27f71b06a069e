/*
 * Builds the bytes of NEC exchange sub-packets and set frames that the tests feed to the decoder,
 * with packet() joining what subPacket(), lamp() and write() make.
 */
#include "NecFrames.h"

#include "DecoderHarness.h"

namespace talvik_test::nec {

Bytes subPacket(std::uint8_t command, const Bytes& parameters) {
  Bytes bytes;
  // At 31 parameters 0x40 | size would itself be 0x5F, the mark of the long form.
  if (parameters.size() < 31) {
    bytes.push_back(static_cast<std::uint8_t>(0x40 | parameters.size()));
  } else {
    bytes.push_back(0x5F);
    bytes.push_back(static_cast<std::uint8_t>(parameters.size()));
  }
  bytes.push_back(command);
  bytes.insert(bytes.end(), parameters.begin(), parameters.end());
  return bytes;
}

Bytes packet(std::initializer_list<Bytes> subPackets) {
  Bytes bytes;
  for (const Bytes& sub : subPackets) bytes.insert(bytes.end(), sub.begin(), sub.end());
  return bytes;
}

Bytes lamp(std::uint8_t command, std::uint8_t value) { return subPacket(command, {value}); }

Bytes write(int row, int column, std::string_view text) {
  // The row sits above five column bits: row 1, column 4 gives 0x24.
  Bytes parameters = {static_cast<std::uint8_t>(row << 5 | column)};
  for (char c : text) parameters.push_back(static_cast<std::uint8_t>(c));
  return subPacket(static_cast<std::uint8_t>(0x60 | (text.size() - 1)), parameters);
}

Bytes key(char symbol) {
  static constexpr std::string_view kKeys = " 1234567890*#";
  // The index is the key code: '1' gives 0x710, '0' gives 0x7A0.
  auto k = static_cast<std::uint16_t>(kKeys.find(symbol));
  return tripleWords(0x320, static_cast<std::uint16_t>(0x700 | k << 4));
}

}  // namespace talvik_test::nec
