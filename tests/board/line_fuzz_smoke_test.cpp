// The line-command fuzz entry point over a fixed corpus, so that every build runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(LineCommandsFuzzSmokeTest, FixedCorpus) {
  std::vector<std::vector<uint8_t>> corpus = {
      {},
      {1, 2, 1, 0x00, 0x00, 0x01, 0xB5},                                 // hook off on the FXO line
      {0, 0, 3, 0x00, 0x00, 0x7F, 0xC1, 0, 0, 0, 0, 0, 0, 0, 0},         // a caller-ID block past its words
      {0, 2, 2, 0xFF, 0xFF, 0x00, 0xC9, 2, 0, 0, 0},                      // a dial count past its words
      {9, 0x40, 1, 0x00, 0x00, 0x01, 0xB5, 9, 0x80, 1, 0, 0, 1, 0xB5},    // voice and SWITCH addresses
  };
  std::mt19937 random(20261218);
  for (int n = 0; n < 300; ++n) {
    std::vector<uint8_t> input(random() % 600);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    // Known opcodes now and then, so that the commands reach the line models.
    static const uint8_t kOpcodes[] = {0xB5, 0xC8, 0xC9, 0xD1, 0xC1, 0xBD, 0xA6, 0x42, 0x43, 0xD2, 0xD5};
    for (size_t at = 6; at < input.size(); at += 4 + random() % 32) input[at] = kOpcodes[random() % std::size(kOpcodes)];
    corpus.push_back(input);
  }
  for (const std::vector<uint8_t>& input : corpus) ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
