// Fault injection as console commands: a table that the machine host registers into its
// console. args[0] is the command's name, then its words; BOARD is the board's place in
// the machine (0, 1, ...).
//
//   break BOARD zero-size|short-size|oversize|beyond-data|too-many|assert|halt
//       the board's next block carries that packet
//   break BOARD length N
//       the board's next block carries the length word N (6: the host's exchange fails
//       with 135; 0xFFFFFFFC: with 133)
//   receipts BOARD normal|never|missing-dsp|out-of-order|no-count|too-many|bad-weight|assert|dsp-first
//       how the configuration receipts come from the board's next start on
//   irq BOARD stuck|normal
//       the board's interrupt will not clear / behaves again
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qboard/machine.h"

namespace qboard {

struct CommandResult {
  bool ok = true;
  std::string text;  // for the operator, without a final newline
};

using FaultCommandFn = CommandResult (*)(Machine& machine, std::span<const std::string> args);

struct FaultCommand {
  const char* name;
  const char* usage;
  const char* summary;
  FaultCommandFn run;
};

std::span<const FaultCommand> FaultCommands();

// A number word of a command: decimal, or hex with 0x.
std::optional<uint32_t> CommandNumber(const std::string& word);

}  // namespace qboard
