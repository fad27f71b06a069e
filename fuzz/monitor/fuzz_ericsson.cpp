// Random packets of both directions through the Ericsson decoder; bit 1 of the flags makes the
// frame valid: the length in byte 0 and a checksum added at the end.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolEricsson.h"

namespace {

struct ValidFrame {
  std::size_t trailer(std::uint8_t flags) const { return (flags & decoder_fuzz::kValidFrame) != 0 ? 1 : 0; }
  void complete(std::uint8_t flags, std::uint8_t* packet, std::size_t len, std::size_t total) const {
    if ((flags & decoder_fuzz::kValidFrame) == 0) return;
    packet[0] = static_cast<std::uint8_t>(total);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < len; ++i) sum = static_cast<std::uint8_t>(sum + packet[i]);
    packet[len] = static_cast<std::uint8_t>(sum - 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolEricsson>(data, size, ValidFrame{});
}
