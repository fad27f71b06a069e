// A decoder's fuzz entry point run over its call scripts, their mutations and random input, so
// that every build runs it (the entry point silences standard output).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "PacketScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace talvik_test {

using FuzzInput = std::vector<std::uint8_t>;

// A script as fuzz input: each packet's side, "add the CRC", its length less the CRC, its bytes.
inline FuzzInput fuzzInput(const PacketScript& script) {
  FuzzInput input;
  for (const TimedPacket& packet : script.packets) {
    std::size_t len = packet.bytes.size() >= 2 ? packet.bytes.size() - 2 : 0;
    input.push_back(static_cast<std::uint8_t>(2 | (packet.side == PacketSide::Ta ? 1 : 0)));
    input.push_back(static_cast<std::uint8_t>(len));
    input.insert(input.end(), packet.bytes.begin(), packet.bytes.begin() + static_cast<std::ptrdiff_t>(len));
  }
  return input;
}

// The scripts under tests/data, each as fuzz input, with a few fixed inputs, mutations of them
// and random input.
inline void runFuzzSmoke(std::initializer_list<const char*> scripts, std::vector<FuzzInput> corpus) {
  for (const char* file : scripts) {
    PacketScript script = loadPacketScript(testDataPath(file));
    ASSERT_TRUE(script.ok()) << script.error;
    corpus.push_back(fuzzInput(script));
  }
  std::mt19937 random(20240517);
  const std::size_t seeds = corpus.size();
  for (int n = 0; n < 2000; ++n) {
    FuzzInput input = corpus[random() % seeds];
    for (int k = 0; k < 4 && !input.empty(); ++k) input[random() % input.size()] = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (int n = 0; n < 1000; ++n) {
    FuzzInput input(random() % 800);
    for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (const FuzzInput& input : corpus) ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace talvik_test
