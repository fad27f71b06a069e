// One read of the stream device: every record handed on lies inside the read and has the length
// its head gives; what is not handed on is counted as dropped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DriverInterfaces.h"
#include "StreamFraming.h"

namespace {

struct CheckingSink : IDriverRead {
  const std::uint16_t* begin;
  const std::uint16_t* end;
  std::size_t words = 0;
  void tryProcess(std::uint16_t* record, int nWords) override {
    if (record < begin || nWords < 2 || record + nWords > end) std::abort();
    if (streamRecordWords(record) != static_cast<std::size_t>(nWords)) std::abort();
    words += static_cast<std::size_t>(nWords);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint16_t> words(size / 2);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 2);
  CheckingSink sink;
  sink.begin = words.data();
  sink.end = words.data() + words.size();
  FrameResult result = frameChunk(words.data(), words.size(), &sink);
  if (sink.words + result.dropped != words.size()) std::abort();
  return 0;
}
