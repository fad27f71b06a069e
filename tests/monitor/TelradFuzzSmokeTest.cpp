// The Telrad decoder's fuzz entry point over its call script, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(TelradFuzzSmoke, ScriptsMutationsAndRandomInput) {
  // Every command and every key with a valid CRC, at the shortest lengths that carry them.
  FuzzInput everyCode;
  for (int code = 0; code < 256; ++code) {
    everyCode.insert(everyCode.end(), {0x02, 0x07, 0x00, 0x00, 0x00, 0xFE, std::uint8_t(code), 0x05, 0x02});
    everyCode.insert(everyCode.end(), {0x03, 0x09, 0x44, 0, 0, 0, 0, 0, 0, 0xFE, std::uint8_t(code)});
  }
  runFuzzSmoke({.scripts = {"telrad/incoming-call.txt", "telrad/outgoing-call.txt"},
                .fixed = {{}, {0x00, 0x01, 0x7F}, {0x02, 0x01, 0x00}, FuzzInput(600, 0xFE), everyCode},
                .flags = kWithCrc,
                .trailer = kCrcBytes});
}

}  // namespace
}  // namespace talvik_test
