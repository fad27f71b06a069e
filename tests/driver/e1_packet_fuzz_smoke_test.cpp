// The E1 packet fuzz entry point over a fixed corpus, so that every build runs it; then the
// driver unloads, and its verifier checks that nothing leaked.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void QuillFuzzE1PacketFinish();

namespace {

TEST(E1PacketFuzzSmokeTest, FixedCorpus) {
  // Per line: call state index, CRN, flags; then the second trunk's option word.
  std::vector<uint8_t> lines;
  for (uint8_t i = 0; i < 8; ++i) lines.insert(lines.end(), {i, uint8_t(i % 4), uint8_t(i % 2 == 0 ? 0x41 : 0x05)});
  lines.push_back(1);
  std::vector<std::vector<uint8_t>> corpus = {{}, {0x00}, lines};
  // A SETUP whose number item claims 255 digits; a RELEASE of a CRN no line holds; a
  // restart acknowledgement with an empty indication; a packet shorter than its head.
  for (const std::vector<uint8_t>& packet : {
           std::vector<uint8_t>{40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 1, 255, '1', 100, 1, 1},
           std::vector<uint8_t>{30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 0, 0, 10, 0, 4, 3},
           std::vector<uint8_t>{24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 24, 0, 1, 5, 2},
           std::vector<uint8_t>{14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100},
       }) {
    std::vector<uint8_t> input = lines;
    input.insert(input.end(), packet.begin(), packet.end());
    corpus.push_back(input);
  }
  std::mt19937 random(20261218);
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> input(random() % 900);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    corpus.push_back(input);
  }
  for (const std::vector<uint8_t>& input : corpus) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
  QuillFuzzE1PacketFinish();
}

}  // namespace
