// The NEC decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(NecFuzzSmoke, ScriptsMutationsAndRandomInput) {
  runFuzzSmoke({.scripts = {"nec/incoming-call.txt", "nec/outgoing-call.txt"},
                .fixed = {{}, {0x00}, {0x01, 0x09}, {0x00, 0x01, 0x5F}, FuzzInput(600, 0x5F), FuzzInput(600, 0x6F),
                          FuzzInput(600, 0x03)}});
}

}  // namespace
}  // namespace talvik_test
