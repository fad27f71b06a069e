// The LG decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(LgFuzzSmoke, ScriptMutationsAndRandomInput) {
  // Script packets with "set the parity".
  runFuzzSmoke({.scripts = {"lg/incoming-call.txt", "lg/outgoing-call.txt"},
                .fixed = {{}, {0x02}, {0x02, 0x01, 0x40}, {0x02, 0x02, 0x40, 0x40}, FuzzInput(600, 0x02)},
                .flags = 2,
                .mutateScriptsOnly = true});
}

}  // namespace
}  // namespace talvik_test
