// The Meridian decoder's fuzz entry point over the call script, its mutations and random input, so
// that every build runs it (the entry point silences standard output).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "PacketScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace talvik_test {
namespace {

using Input = std::vector<std::uint8_t>;

// A script as fuzz input: each packet's side with "set the length nibble", its length, its bytes.
Input fuzzInput(const PacketScript& script) {
  Input input;
  for (const TimedPacket& packet : script.packets) {
    input.push_back(static_cast<std::uint8_t>(2 | (packet.side == PacketSide::Ta ? 1 : 0)));
    input.push_back(static_cast<std::uint8_t>(packet.bytes.size()));
    input.insert(input.end(), packet.bytes.begin(), packet.bytes.end());
  }
  return input;
}

TEST(MeridianFuzzSmoke, ScriptMutationsAndRandomInput) {
  std::vector<Input> corpus = {
      {}, {0x02}, {0x02, 0x03, 0x01, 0x18, 0xD0}, {0x03, 0x03, 0x01, 0x11, 0xFF}, Input(600, 0xFF)};
  PacketScript script = loadPacketScript(testDataPath("meridian/incoming-call.txt"));
  ASSERT_TRUE(script.ok()) << script.error;
  corpus.push_back(fuzzInput(script));
  std::mt19937 random(20240517);
  for (int n = 0; n < 2000; ++n) {
    Input input = corpus[5];
    for (int k = 0; k < 4; ++k) input[random() % input.size()] = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (int n = 0; n < 1000; ++n) {
    Input input(random() % 800);
    for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (const Input& input : corpus) ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
}  // namespace talvik_test
