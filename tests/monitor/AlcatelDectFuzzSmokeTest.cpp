// The Alcatel DECT decoder's fuzz entry point over the call scripts, their mutations and random
// input, so that every build runs it (the entry point silences standard output).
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

// Random bytes for both lines, with a run of 64-byte pieces so that joined packets are reached.
Input pieces(std::mt19937& random) {
  Input input;
  for (int k = 0; k < 18; ++k) {
    input.insert(input.end(), {static_cast<std::uint8_t>(random() & 3), 64});
    for (int i = 0; i < 64; ++i) input.push_back(static_cast<std::uint8_t>(random()));
  }
  return input;
}

TEST(AlcatelDectFuzzSmoke, ScriptsMutationsAndRandomInput) {
  std::vector<Input> corpus = {{}, {0x00}, {0x01, 0xFF}, Input(600, 0x12), Input(600, 0xE0)};
  for (const char* file : {"alcatel-dect/incoming-call.txt", "alcatel-dect/outgoing-call.txt"}) {
    PacketScript script = loadPacketScript(testDataPath(file));
    ASSERT_TRUE(script.ok()) << script.error;
    corpus.push_back(fuzzInput(script));
  }
  std::mt19937 random(20240517);
  const std::size_t scripts = corpus.size();
  for (int n = 0; n < 2000; ++n) {
    Input input = corpus[random() % scripts];
    for (int k = 0; k < 4 && !input.empty(); ++k) input[random() % input.size()] = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (int n = 0; n < 1000; ++n) {
    Input input(random() % 800);
    for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (int n = 0; n < 50; ++n) corpus.push_back(pieces(random));
  for (const Input& input : corpus) ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
}  // namespace talvik_test
