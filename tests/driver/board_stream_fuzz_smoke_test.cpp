// The board-stream fuzz entry point over a fixed corpus, so that every build runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void QuillFuzzBoardStreamFinish();

namespace {

TEST(BoardStreamFuzzSmokeTest, FixedCorpus) {
  std::vector<std::vector<uint8_t>> corpus = {
      {},
      {0},
      {0, 16, 0, 0, 0, 0, 0, 0x53, 0, 0, 0, 0x5B, 0, 1, 2, 3, 4},          // one line receipt
      {0, 0, 0, 0, 0},                                                     // Size 0
      {0, 20, 0, 0x47, 0, 0, 0, 0x53, 0, 1, 0, 0x5B, 0, 0, 0, 0xFF, 0xFF},  // scope data beyond its packet
      {1, 0, 0, 0x53, 0, 0x04, 0x53, 0, 0, 0, 0, 0, 0, 0, 0},              // an E1 time slot without its trunk
  };
  std::mt19937 random(20261218);
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> input(random() % 2000);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    // Plausible packet sizes now and then, so that the reader gets past the first packet.
    for (size_t at = 1; at + 2 < input.size(); at += 4 + random() % 64) {
      input[at] = static_cast<uint8_t>(12 + random() % 80);
      input[at + 1] = 0;
    }
    corpus.push_back(input);
  }
  for (const std::vector<uint8_t>& input : corpus) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
  QuillFuzzBoardStreamFinish();
}

}  // namespace
