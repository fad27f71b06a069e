// The line receipt fuzz entry point over a fixed corpus, so that every build runs it; then
// the driver unloads, and its verifier checks that nothing leaked.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void QuillFuzzLineReceiptFinish();

namespace {

// The length byte, the packet (header bytes, then word 0's code byte and the data), the
// type's index among the known types, the resource and the tick.
std::vector<uint8_t> Packet(uint8_t length, uint8_t code, uint8_t kind, uint8_t resource,
                            std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> bytes = {length, length, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, code};
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.resize(length % 64 + 12, 0);
  bytes.insert(bytes.begin(), length);
  bytes.push_back(kind);
  bytes.push_back(resource);
  bytes.push_back(0);  // the tick
  return bytes;
}

TEST(LineReceiptFuzzSmokeTest, FixedCorpus) {
  // Per line: state byte, its shift, caller-ID mode, flags (record mode, digit flag).
  std::vector<uint8_t> lines;
  for (int i = 0; i < 8; ++i) lines.insert(lines.end(), {0x31, 0, static_cast<uint8_t>(i % 2 == 0 ? 3 : 1), 0x11});
  std::vector<std::vector<uint8_t>> corpus = {{}, {0x00}, lines};
  // Caller ID: an SDMF message with a length of 255 in a short receipt, an MDMF parameter
  // running past its message, a DTMF number with a count of 255, DTMF code 200.
  for (const std::vector<uint8_t>& packet :
       {Packet(60, 12, 3, 1, {0, 0, 0, 0x04, 0xFF, '0', '1', '0', '1'}),
        Packet(40, 12, 3, 1, {0, 0, 0, 0x80, 0xFF, 0x07, 0xFF, 'A'}),
        Packet(24, 140, 3, 1, {0, 0, 0, 0xFF, 0, 0, 0, '1', '2'}), Packet(16, 200, 5, 1), Packet(16, 9, 9, 2),
        Packet(13, 0, 0, 0)}) {
    std::vector<uint8_t> input = lines;
    input.insert(input.end(), packet.begin(), packet.end());
    corpus.push_back(input);
  }
  std::mt19937 random(20240613);
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> input(random() % 900);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    corpus.push_back(input);
  }
  for (const std::vector<uint8_t>& input : corpus) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
  QuillFuzzLineReceiptFinish();
}

}  // namespace
