// The Siemens decoder's fuzz entry point over its call script, mutations and random input.
#include "DecoderFuzzSmoke.h"

namespace talvik_test {
namespace {

TEST(SiemensFuzzSmoke, ScriptsMutationsAndRandomInput) {
  // Every command with a valid CRC, and screen writes at every segment and column.
  FuzzInput everyCommand;
  for (int command = 0; command < 128; ++command)
    everyCommand.insert(everyCommand.end(), {0x03, 0x09, 0x00, std::uint8_t(command), 0x11, 0x45, 0x04, 0, 0, 0, 0});
  FuzzInput writes;
  for (int at = 0; at < 256; at += 15) writes.insert(writes.end(), {0x02, 0x08, 0x00, 0x43, std::uint8_t(at % 20), std::uint8_t(at), 0, 'A', 'B', 'C'});
  runFuzzSmoke({.scripts = {"siemens/incoming-call.txt", "siemens/outgoing-call.txt"},
                .fixed = {{}, {0x02}, {0x02, 0x02, 0x00, 0x55}, FuzzInput(600, 0x43), everyCommand, writes},
                .flags = kWithCrc,
                .trailer = kCrcBytes});
}

}  // namespace
}  // namespace talvik_test
