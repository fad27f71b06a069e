/*
 * Runs the analogue-line console commands as lists of words and checks both their answers and what
 * they do to the lines. The table pairs a command with its expected success and text, and the
 * shared fixture does the comparing. The later tests run several commands on one machine, then
 * look at the line models through ViewLine, and check the command table itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qboard/line_commands.h"
#include "qboard/line_scenario.h"
#include "qk/clock.h"

#include "command_cases.h"

namespace {

// The default machine: board 0 is a QuillMX with FXS lines 0-3 and FXO lines 4-7.
qboard::CommandResult Command(qboard::Machine& machine, std::vector<std::string> words) {
  return board_test::RunCommand(qboard::LineCommands(), machine, std::move(words));
}

using board_test::CommandCase;

class LineCommand : public board_test::CommandCaseTest {};

TEST_P(LineCommand, AnswersAndRefuses) { ExpectAnswer(qboard::LineCommands()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LineCommand,
    testing::Values(CommandCase{{"ring", "0", "4"}, true, "ringing"},
                    CommandCase{{"ring", "0", "5", "mdmf", "", "IVAN"}, true, "ringing"},
                    CommandCase{{"ring", "0", "0"}, false, "an FXS line's phone is rung by the board"},
                    CommandCase{{"ring", "0", "8"}, false, "line 8 is no FXS, FXO or FXOM line"},
                    CommandCase{{"ring", "1", "0"}, false, "line 0 is no FXS, FXO or FXOM line"},
                    CommandCase{{"ring", "2", "0"}, false, "no board 2"},
                    CommandCase{{"ring", "0", "x"}, false, "not a line: x"},
                    CommandCase{{"ring", "0", "4", "sdmf", "1", "2", "3"}, false,
                                "usage: ring BOARD LINE [sdmf|mdmf|none] [NUMBER [NAME]]"},
                    CommandCase{{"answer", "0", "1"}, true, "the phone goes off hook"},
                    CommandCase{{"answer", "0"}, false, "usage: answer BOARD LINE"},
                    CommandCase{{"hangup", "0", "1"}, false, "the phone is on hook"},
                    CommandCase{{"digits", "0", "4", "12"}, false, "no call on the line"},
                    CommandCase{{"digits", "0", "4", "12", "loud"}, false, "usage: digits BOARD LINE DIGITS [tone|pulse]"},
                    CommandCase{{"busy", "0", "4"}, true, "the far end is busy"},
                    CommandCase{{"busy", "0", "4", "off"}, true, "the far end is free"},
                    CommandCase{{"busy", "0", "4", "maybe"}, false, "usage: busy BOARD LINE [on|off]"},
                    CommandCase{{"reverse", "0", "6"}, true, "polarity reversed"},
                    CommandCase{{"reverse", "0", "2"}, false, "only the exchange behind an FXO line reverses polarity"},
                    CommandCase{{"flash", "0", "3"}, false, "the phone is on hook"},
                    CommandCase{{"cut", "0", "7"}, true, "the line is cut"},
                    CommandCase{{"cut", "0", "7", "off"}, true, "the line is whole"},
                    CommandCase{{"lines"}, false, "usage: lines BOARD"},
                    CommandCase{{"lines", "1"}, true, "no analogue lines"}));

TEST(LineCommands, ReachTheFarEnds) {
  // The virtual clock is chosen before the machine is built, so that the line states do not depend
  // on how fast the test runs.
  qk::ClockUseVirtual();
  auto machine = qboard::Machine::Create(qboard::DefaultMachine(), nullptr);
  auto& board = machine->GetBoard(0);
  ASSERT_TRUE(Command(*machine, {"answer", "0", "2"}).ok);
  ASSERT_TRUE(Command(*machine, {"digits", "0", "2", "905", "pulse"}).ok);
  // The format word is left out here, so the number follows the line directly.
  ASSERT_TRUE(Command(*machine, {"ring", "0", "6", "4951234", "PETROV"}).ok);
  ASSERT_TRUE(Command(*machine, {"reverse", "0", "7"}).ok);
  EXPECT_TRUE(qboard::ViewLine(board, 2)->offHook);
  EXPECT_EQ(qboard::ViewLine(board, 6)->state, "ringing");
  EXPECT_TRUE(qboard::ViewLine(board, 7)->polarityReversed);
  const auto lines = Command(*machine, {"lines", "0"});
  ASSERT_TRUE(lines.ok);
  // One row per line with no newline after the last. Reversed polarity is added to the state and
  // does not replace it.
  EXPECT_EQ(lines.text,
            "line 0 FXS: on hook\nline 1 FXS: on hook\nline 2 FXS: off hook\nline 3 FXS: on hook\n"
            "line 4 FXO: idle\nline 5 FXO: idle\nline 6 FXO: ringing\nline 7 FXO: idle, polarity reversed");
  EXPECT_FALSE(qboard::ViewLine(machine->GetBoard(1), 0)) << "an E1 time slot has no line model";
}

TEST(LineCommands, EveryCommandHasItsUsageAndSummary) {
  for (const auto& c : qboard::LineCommands()) {
    // rfind with position 0 can match just at the start, so this checks that the usage begins with
    // the command's name.
    EXPECT_EQ(std::string(c.usage).rfind(c.name, 0), 0u) << c.name;
    EXPECT_NE(std::string(c.summary), "");
  }
}

}  // namespace
