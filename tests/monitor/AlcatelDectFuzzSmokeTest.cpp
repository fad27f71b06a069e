// The Alcatel DECT decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(AlcatelDectFuzzSmoke, ScriptsMutationsAndRandomInput) {
  runFuzzSmoke({.scripts = {"alcatel-dect/incoming-call.txt", "alcatel-dect/outgoing-call.txt"},
                .fixed = {{}, {0x00}, {0x01, 0xFF}, FuzzInput(600, 0x12), FuzzInput(600, 0xE0)},
                .pieceSides = 3});
}

}  // namespace
}  // namespace talvik_test
