// Random packets of both directions through the Alcatel decoder; pieces of 64 bytes join the
// packets after them.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolAlcatel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolAlcatel>(data, size, decoder_fuzz::AsIs{});
}
