// The console command tests: a command table run by name, and a table of cases that
// each run one command on a fresh default machine and check its answer.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "qboard/fault_commands.h"
#include "qboard/machine.h"
#include "qk/clock.h"

namespace board_test {

// Runs the command of the table named by the first word; "no command" when none is.
inline qboard::CommandResult RunCommand(std::span<const qboard::FaultCommand> commands, qboard::Machine& machine,
                                        std::vector<std::string> words) {
  for (const auto& c : commands) {
    if (words[0] == c.name) return c.run(machine, words);
  }
  return {false, "no command"};
}

struct CommandCase {
  std::vector<std::string> words;
  bool ok;
  std::string text;
};

class CommandCaseTest : public testing::TestWithParam<CommandCase> {
 protected:
  // Runs the case's words from the table on a fresh default machine and checks the answer.
  void ExpectAnswer(std::span<const qboard::FaultCommand> commands) {
    qk::ClockUseVirtual();
    auto machine = qboard::Machine::Create(qboard::DefaultMachine(), nullptr);
    const auto r = RunCommand(commands, *machine, GetParam().words);
    EXPECT_EQ(r.ok, GetParam().ok);
    EXPECT_EQ(r.text, GetParam().text);
  }
};

}  // namespace board_test
