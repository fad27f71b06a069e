// Random packets of both directions through the Siemens decoder.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolSiemens384.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolSiemens384>(data, size);
}
