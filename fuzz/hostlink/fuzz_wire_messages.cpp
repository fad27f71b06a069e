// Any message decodes into a request or response that encodes back to the very same
// bytes, or is refused with a reason; nothing else.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "hostlink/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> message(data, size);
  std::string error;
  if (auto request = hostlink::DecodeRequest(message, &error)) {
    auto encoded = hostlink::EncodeRequest(*request);
    if (encoded.size() != size || !std::equal(encoded.begin(), encoded.end(), data)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (auto response = hostlink::DecodeResponse(message, &error)) {
    auto encoded = hostlink::EncodeResponse(*response);
    if (encoded.size() != size || !std::equal(encoded.begin(), encoded.end(), data)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
