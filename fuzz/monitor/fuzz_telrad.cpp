// Random packets of both directions through the Telrad decoder.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolTelrad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return decoder_fuzz::run<ProtocolTelrad>(data, size);
}
