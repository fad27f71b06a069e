// Random packets of both directions through the Meridian decoder; bit 1 of the flags sets a
// length nibble that matches, so that most packets pass the frame check.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolMeridian.h"

namespace {

struct ValidLength {
  std::size_t trailer(std::uint8_t) const { return 0; }
  void complete(std::uint8_t flags, std::uint8_t* packet, std::size_t len, std::size_t) const {
    if ((flags & decoder_fuzz::kValidFrame) != 0 && len >= 2)
      packet[0] = static_cast<std::uint8_t>((packet[0] & 0xF0) | ((len - 2) & 0x0F));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolMeridian>(data, size, ValidLength{});
}
