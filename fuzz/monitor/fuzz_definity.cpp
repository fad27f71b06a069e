// Random packets of both directions through the Definity decoder; bit 1 of the flags adds a
// valid CRC.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolDefinity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolDefinity>(data, size);
}
