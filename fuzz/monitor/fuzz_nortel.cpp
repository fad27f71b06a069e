// Random packets of both directions through the Nortel decoder.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolNortel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolNortel>(data, size, decoder_fuzz::AsIs{});
}
