// Random packets of both directions through the LG decoder; bit 1 of the flags sets the parity
// bits so that most packets get past the check.
#include <bit>

#include "DecoderFuzzInput.h"
#include "protocols/ProtocolLG.h"

namespace {

// Bits 6 and 7 of the last byte: (one-bits of the other bytes + 2) mod 4, bit 6 the high one.
struct ValidParity {
  std::size_t trailer(std::uint8_t) const { return 0; }
  void complete(std::uint8_t flags, std::uint8_t* packet, std::size_t len, std::size_t) const {
    if ((flags & decoder_fuzz::kValidFrame) == 0 || len == 0) return;
    unsigned ones = 0;
    for (std::size_t i = 0; i + 1 < len; ++i) ones += static_cast<unsigned>(std::popcount(packet[i]));
    unsigned v = (ones + 2) % 4;
    std::uint8_t& last = packet[len - 1];
    last = static_cast<std::uint8_t>((last & 0x3F) | ((v >> 1) << 6) | ((v & 1) << 7));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolLG>(data, size, ValidParity{});
}
