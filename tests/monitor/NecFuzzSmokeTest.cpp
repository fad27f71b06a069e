// The NEC decoder's fuzz entry point over the call scripts, their mutations and random input, so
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

// A script as fuzz input: each packet's side, its length, its bytes.
Input fuzzInput(const PacketScript& script) {
  Input input;
  for (const TimedPacket& packet : script.packets) {
    input.push_back(packet.side == PacketSide::Ta ? 1 : 0);
    input.push_back(static_cast<std::uint8_t>(packet.bytes.size()));
    input.insert(input.end(), packet.bytes.begin(), packet.bytes.end());
  }
  return input;
}

TEST(NecFuzzSmoke, ScriptsMutationsAndRandomInput) {
  std::vector<Input> corpus = {{}, {0x00}, {0x01, 0x09}, {0x00, 0x01, 0x5F}, Input(600, 0x5F), Input(600, 0x6F),
                               Input(600, 0x03)};
  for (const char* file : {"nec/incoming-call.txt", "nec/outgoing-call.txt"}) {
    PacketScript script = loadPacketScript(testDataPath(file));
    ASSERT_TRUE(script.ok()) << script.error;
    corpus.push_back(fuzzInput(script));
  }
  std::mt19937 random(20240517);
  const std::size_t seeds = corpus.size();
  for (int n = 0; n < 2000; ++n) {
    Input input = corpus[random() % seeds];
    for (int k = 0; k < 4 && !input.empty(); ++k) input[random() % input.size()] = static_cast<std::uint8_t>(random());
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
