// The Coral decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(CoralFuzzSmoke, ScriptsMutationsAndRandomInput) {
  runFuzzSmoke({.scripts = {"coral/incoming-call.txt", "coral/outgoing-call.txt"},
                .fixed = {{}, {0x00}, {0x01, 0xFF}, FuzzInput(600, 0xD6), FuzzInput(600, 0x05)}});
}

}  // namespace
}  // namespace talvik_test
