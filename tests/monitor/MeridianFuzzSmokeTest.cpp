// The Meridian decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(MeridianFuzzSmoke, ScriptMutationsAndRandomInput) {
  // Script packets with "set the length nibble".
  runFuzzSmoke({.scripts = {"meridian/incoming-call.txt", "meridian/outgoing-call.txt"},
                .fixed = {{}, {0x02}, {0x02, 0x03, 0x01, 0x18, 0xD0}, {0x03, 0x03, 0x01, 0x11, 0xFF},
                          FuzzInput(600, 0xFF)},
                .flags = 2,
                .mutateScriptsOnly = true});
}

}  // namespace
}  // namespace talvik_test
