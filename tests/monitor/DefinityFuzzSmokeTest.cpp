// The Definity decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(DefinityFuzzSmoke, ScriptsMutationsAndRandomInput) {
  runFuzzSmoke({.scripts = {"definity/outgoing-call.txt", "definity/incoming-call.txt", "definity/no-number-call.txt",
                            "definity/unanswered-ring.txt"},
                .fixed = {{}, {0x02}, {0x03, 0xFF}, FuzzInput(600, 0x80), FuzzInput(600, 0x1B)},
                .flags = kWithCrc,
                .trailer = kCrcBytes});
}

}  // namespace
}  // namespace talvik_test
