// The formatter's fuzz entry point over a fixed corpus, so that every build runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Built from iterators, so zero bytes inside the text are kept.
std::vector<uint8_t> Input(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FormatFuzzSmokeTest, FixedCorpus) {
  std::vector<std::vector<uint8_t>> corpus = {
      {},
      {0x04, 0x00},
      Input(std::string(40, '\0')),
      Input(std::string(60, '\x08')),
      Input(std::string(2000, 'a')),
      Input(std::string(3000, '\x03')),
  };
  // The seed is fixed and the standard defines this generator's output, so each run gets the same
  // inputs, 0 to 399 bytes long.
  std::mt19937 random(20240611);
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> input(random() % 400);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    corpus.push_back(input);
  }
  // The empty input is included, for which data() may be null with size 0.
  for (const std::vector<uint8_t>& input : corpus) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

}  // namespace
