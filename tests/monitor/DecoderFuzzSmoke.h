// A decoder's fuzz entry point run over its call scripts, their mutations and random input, so
// that every build runs it (the entry point silences standard output).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "PacketScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace talvik_test {

using FuzzInput = std::vector<std::uint8_t>;

struct FuzzSmoke {
  std::vector<const char*> scripts = {};  // under tests/data
  std::vector<FuzzInput> fixed = {};
  // Flags added to each script packet's side, and the bytes at its end left off because the
  // entry point adds them itself (a CRC, a checksum).
  std::uint8_t flags = 0;
  std::size_t trailer = 0;
  bool mutateScriptsOnly = false;  // else the fixed inputs are mutated too
  // Side flags of 64-byte pieces, so that packets joined from pieces are reached.
  std::optional<std::uint8_t> pieceSides = std::nullopt;
};

// The decoders whose entry point adds a CRC-16 with flag bit 1.
inline constexpr std::uint8_t kWithCrc = 2;
inline constexpr std::size_t kCrcBytes = 2;

// A script as fuzz input: each packet's side and flags, its length less the trailer, its bytes.
inline FuzzInput fuzzInput(const PacketScript& script, std::uint8_t flags, std::size_t trailer) {
  FuzzInput input;
  for (const TimedPacket& packet : script.packets) {
    std::size_t len = packet.bytes.size() >= trailer ? packet.bytes.size() - trailer : 0;
    input.push_back(static_cast<std::uint8_t>(flags | (packet.side == PacketSide::Ta ? 1 : 0)));
    input.push_back(static_cast<std::uint8_t>(len));
    input.insert(input.end(), packet.bytes.begin(), packet.bytes.begin() + static_cast<std::ptrdiff_t>(len));
  }
  return input;
}

// Random bytes in a run of 64-byte pieces, each on a random side within the mask.
inline FuzzInput pieces(std::mt19937& random, std::uint8_t sides) {
  FuzzInput input;
  for (int k = 0; k < 18; ++k) {
    input.insert(input.end(), {static_cast<std::uint8_t>(random() & sides), 64});
    for (int i = 0; i < 64; ++i) input.push_back(static_cast<std::uint8_t>(random()));
  }
  return input;
}

inline std::size_t pick(std::mt19937& random, std::size_t count) { return count == 1 ? 0 : random() % count; }

// The fixed inputs and the scripts, mutations of them and random input.
inline void runFuzzSmoke(const FuzzSmoke& smoke) {
  std::vector<FuzzInput> corpus = smoke.fixed;
  for (const char* file : smoke.scripts) {
    PacketScript script = loadPacketScript(testDataPath(file));
    ASSERT_TRUE(script.ok()) << script.error;
    corpus.push_back(fuzzInput(script, smoke.flags, smoke.trailer));
  }
  std::mt19937 random(20240517);
  const std::size_t first = smoke.mutateScriptsOnly ? smoke.fixed.size() : 0;
  const std::size_t seeds = corpus.size() - first;
  for (int n = 0; n < 2000; ++n) {
    FuzzInput input = corpus[first + pick(random, seeds)];
    for (int k = 0; k < 4 && !input.empty(); ++k) input[random() % input.size()] = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  for (int n = 0; n < 1000; ++n) {
    FuzzInput input(random() % 800);
    for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(random());
    corpus.push_back(std::move(input));
  }
  if (smoke.pieceSides)
    for (int n = 0; n < 50; ++n) corpus.push_back(pieces(random, *smoke.pieceSides));
  for (const FuzzInput& input : corpus) ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace talvik_test
