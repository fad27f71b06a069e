// The control-code fuzz entry point over a fixed corpus, so that every build runs it; then
// the driver unloads, and its verifier checks that nothing leaked.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <quill/ioctl_codes.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void QuillFuzzIoctlFinish();

namespace {

TEST(IoctlFuzzSmokeTest, FixedCorpus) {
  std::vector<std::vector<uint8_t>> corpus = {
      {},
      {0x00},
      {0x01, 0x00, 0x03, 0x10, 0x00, 0xFF},
      {0x01, 0x02, 92, 12, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0},  // the line word, interrupt "connected"
      {0x01, 0x01, 3, 144, 200, 0xDE, 0xAD},                       // an open from a 32-bit client
      {0x01, 0x04, 60, 4, 4, 0, 0, 0, 0},                          // gated
      {0x00, 3, 4, 0xCA, 0, 0, 0, 0, 0, 0, 0, 0x83, 0x05, 0x82, 0x01},
  };
  std::mt19937 random(20240612);
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> input(random() % 600);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    corpus.push_back(input);
  }
  for (const std::vector<uint8_t>& input : corpus) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
  QuillFuzzIoctlFinish();
}

}  // namespace
