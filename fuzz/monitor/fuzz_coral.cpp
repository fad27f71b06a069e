// Random packets of both directions through the Coral decoder.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolCoral.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolCoral>(data, size, decoder_fuzz::AsIs{});
}
