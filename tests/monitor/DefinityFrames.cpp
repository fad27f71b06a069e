/*
 * Builds test frames by joining a two-byte header and the element, then adding the CRC last so
 * that it covers both; element builders return bare bytes for frame to wrap.
 */
#include "DefinityFrames.h"

#include "DecoderHarness.h"

namespace talvik_test::definity {

Bytes frame(int seq, const Bytes& element) {
  // The number sits in bits 4 to 6: 5 gives 0x50, and 8 wraps to 0.
  Bytes bytes = {0xE3, static_cast<std::uint8_t>((seq & 7) << 4)};
  bytes.insert(bytes.end(), element.begin(), element.end());
  return withCrc16X25(bytes);
}

Bytes rawFrame(const Bytes& bytes) { return withCrc16X25(bytes); }

Bytes lamps(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> lampStates) {
  Bytes element;
  for (const auto& [lamp, state] : lampStates) element.insert(element.end(), {0x80, lamp, state});
  return element;
}

Bytes display(std::string_view text, std::uint8_t code) {
  Bytes element = {code};
  element.insert(element.end(), text.begin(), text.end());
  return element;
}

Bytes key(char digit) { return {0x80, 0x23, static_cast<std::uint8_t>(digit)}; }

}  // namespace talvik_test::definity
