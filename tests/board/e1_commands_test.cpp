/*
 * Runs the E1 console commands and checks the answer text, then checks that they change the trunks
 * behind them. The case table gives each command a fresh machine, so no case depends on another.
 * ReachTheFarEnds runs several commands on one machine instead and reads the result back through
 * e1-lines and the E1 view functions. The last test checks the help texts of the command table
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qboard/e1_trunks.h"
#include "qk/clock.h"

#include "command_cases.h"

namespace {

// The default machine: board 1 is a QuillNX whose lines 0-59 are the time slots of its two
// E1 trunks; board 0 has no E1.
qboard::CommandResult Command(qboard::Machine& machine, std::vector<std::string> words) {
  // Takes the caller's machine, so the effects of successive commands add up, unlike in
  // ExpectAnswer.
  return board_test::RunCommand(qboard::E1Commands(), machine, std::move(words));
}

using board_test::CommandCase;

// A fixture type of its own gives these cases their own suite, apart from other tables that use
// CommandCaseTest.
class E1Command : public board_test::CommandCaseTest {};

TEST_P(E1Command, AnswersAndRefuses) { ExpectAnswer(qboard::E1Commands()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, E1Command,
    testing::Values(CommandCase{{"e1-ring", "1", "0", "123"}, true, "ringing line 0"},
                    CommandCase{{"e1-ring", "1", "60", "1"}, false, "line 60 is no E1 time slot"},
                    CommandCase{{"e1-ring", "0", "0", "1"}, false, "line 0 is no E1 time slot"},
                    CommandCase{{"e1-ring", "1", "0"}, false, "usage: e1-ring BOARD LINE CALLED [CALLING]"},
                    CommandCase{{"e1-ring", "2", "0", "1"}, false, "no board 2"},
                    CommandCase{{"e1-answer", "1", "0"}, false, "line 0 has no outgoing call to answer"},
                    CommandCase{{"e1-hangup", "1", "0"}, false, "line 0 has no call"},
                    CommandCase{{"e1-hangup", "1", "0", "200"}, false, "usage: e1-hangup BOARD LINE [CAUSE]"},
                    CommandCase{{"e1-digits", "1", "0", "12"}, false, "line 0 has no incoming call"},
                    CommandCase{{"e1-busy", "1", "3"}, true, "busy"},
                    CommandCase{{"e1-busy", "1", "3", "off"}, true, "free"},
                    CommandCase{{"e1-busy", "1", "3", "maybe"}, false, "usage: e1-busy BOARD LINE [on|off]"},
                    CommandCase{{"e1-sync", "1", "0", "off"}, true, "synchronisation lost"},
                    CommandCase{{"e1-sync", "1", "2"}, false, "no trunk 2"},
                    CommandCase{{"e1-dchannel", "1", "1"}, true, "D channel up"},
                    CommandCase{{"e1-restart-fail", "1", "x"}, false, "not a number: x"},
                    CommandCase{{"e1-restart-fail", "1", "0"}, true, "restarts fail"},
                    CommandCase{{"e1-lines", "0"}, true, "no E1 trunks"}));

TEST(E1Commands, ReachTheFarEnds) {
  qk::ClockUseVirtual();
  auto machine = qboard::Machine::Create(qboard::DefaultMachine(), nullptr);
  ASSERT_TRUE(Command(*machine, {"e1-ring", "1", "31", "123", "456"}).ok);
  ASSERT_TRUE(Command(*machine, {"e1-sync", "1", "1", "on"}).ok);
  EXPECT_EQ(qboard::ViewE1Line(machine->GetBoard(1), 31)->state, "calling");
  const auto lines = Command(*machine, {"e1-lines", "1"});
  ASSERT_TRUE(lines.ok);
  EXPECT_EQ(lines.text,
            "trunk 0: not synchronised, D channel down\n"
            "trunk 1: synchronised, D channel down\n"
            "  line 31: calling CRN 0 called 123 calling 456");
  const std::vector<qboard::E1Message> none = qboard::E1Received(machine->GetBoard(1));
  EXPECT_TRUE(none.empty()) << "the host sent nothing";
}

TEST(E1Commands, EveryCommandHasItsUsageAndSummary) {
  for (const auto& c : qboard::E1Commands()) {
    // Searching backwards from position 0 can match only at the start, so this requires the usage
    // to begin with the command's name.
    EXPECT_EQ(std::string(c.usage).rfind(c.name, 0), 0u) << c.name;
    EXPECT_NE(std::string(c.summary), "");
  }
}

}  // namespace
