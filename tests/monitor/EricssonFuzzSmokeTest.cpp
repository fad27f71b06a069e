// The Ericsson decoder's fuzz entry point over its call scripts, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(EricssonFuzzSmoke, ScriptsMutationsAndRandomInput) {
  // Script packets with "make the frame valid", less the checksum the entry point adds.
  runFuzzSmoke({.scripts = {"ericsson/incoming-call.txt", "ericsson/outgoing-call.txt"},
                .fixed = {{}, {0x02}, {0x03, 0xFF}, FuzzInput(600, 0xFF), FuzzInput(600, 0x95)},
                .flags = 2,
                .trailer = 1});
}

}  // namespace
}  // namespace talvik_test
