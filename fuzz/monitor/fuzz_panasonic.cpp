// Random packets of both directions through the Panasonic decoder, to both channels.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolPanasonic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolPanasonic>(data, size);
}
