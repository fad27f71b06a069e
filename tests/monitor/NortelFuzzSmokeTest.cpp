// The Nortel decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(NortelFuzzSmoke, ScriptsMutationsAndRandomInput) {
  runFuzzSmoke({.scripts = {"nortel/incoming-call.txt", "nortel/outgoing-call.txt"},
                .fixed = {{}, {0x00}, {0x01, 0x01}, {0x00, 0x05, 0x00, 0x03, 0x80, 0x00, 0xFF}, FuzzInput(600, 0x80),
                          FuzzInput(600, 0x03)}});
}

}  // namespace
}  // namespace talvik_test
