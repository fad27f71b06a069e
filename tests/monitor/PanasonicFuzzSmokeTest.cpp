// The Panasonic decoder's fuzz entry point over its call script, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(PanasonicFuzzSmoke, ScriptsMutationsAndRandomInput) {
  // Every message type with a valid CRC, and frames of the smallest and largest sizes.
  FuzzInput everyType;
  for (int type = 0; type < 64; ++type) everyType.insert(everyType.end(), {0x02, 0x09, std::uint8_t(type), 0, 0, 0, 0, 1, 2, 3, 4});
  runFuzzSmoke({.scripts = {"panasonic/incoming-call.txt", "panasonic/outgoing-call.txt",
                            "panasonic/second-channel-call.txt"},
                .fixed = {{}, {0x02}, {0x02, 0x01, 0x01}, {0x03, 0x7F}, FuzzInput(600, 0x06), FuzzInput(600, 0x10),
                          everyType},
                .flags = kWithCrc,
                .trailer = kCrcBytes});
}

}  // namespace
}  // namespace talvik_test
