// The Alcatel decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(AlcatelFuzzSmoke, ScriptsMutationsAndRandomInput) {
  runFuzzSmoke({.scripts = {"alcatel/incoming-call.txt", "alcatel/outgoing-call.txt"},
                .fixed = {{}, {0x00}, {0x01, 0xFF}, FuzzInput(600, 0x0B), FuzzInput(600, 0x15)},
                .pieceSides = 1});
}

}  // namespace
}  // namespace talvik_test
