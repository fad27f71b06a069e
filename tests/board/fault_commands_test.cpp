/*
 * Runs the fault console commands and checks both their answers and the faults they set on the
 * boards. The case table checks wording and refusals on a fresh machine for each case.
 * ReachTheBoardsFaults runs several commands on one machine and reads the settings back from the
 * firmware and from the board's Status.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qboard/fault_commands.h"
#include "qk/clock.h"

#include "command_cases.h"

namespace {

using qboard::FirmwareFaults;

// Runs on the machine passed in, so one test can set several faults in a row.
qboard::CommandResult Command(qboard::Machine& machine, std::vector<std::string> words) {
  return board_test::RunCommand(qboard::FaultCommands(), machine, std::move(words));
}

// Copies the faults out inside the callback, so the test can compare them after WithFirmware has
// returned. The board number must exist.
FirmwareFaults FaultsOf(qboard::Machine& machine, size_t board) {
  FirmwareFaults f;
  machine.GetBoard(board).WithFirmware([&](qboard::Firmware& fw) { f = fw.Faults(); });
  return f;
}

using board_test::CommandCase;

class FaultCommand : public board_test::CommandCaseTest {};

TEST_P(FaultCommand, AnswersAndRefuses) { ExpectAnswer(qboard::FaultCommands()); }

// A length may be hexadecimal, as 0x6 is, but the whole word must be a number: 6x is refused
// although it starts with a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultCommand,
    testing::Values(CommandCase{{"break", "1", "oversize"}, true, "board 1: the next block carries the oversize fault"},
                    CommandCase{{"break", "0", "length", "0x6"}, true, "board 0: the next block has length word 0x6"},
                    CommandCase{{"receipts", "1", "never"}, true, "board 1: receipts never from its next start"},
                    CommandCase{{"irq", "0", "stuck"}, true, "board 0: interrupt stuck"},
                    CommandCase{{"break", "2", "halt"}, false, "no board 2"},
                    CommandCase{{"break", "-1", "halt"}, false, "no board -1"},
                    CommandCase{{"break", "0", "length", "6x"}, false, "not a length: 6x"},
                    CommandCase{{"break", "0", "melt"}, false, "unknown packet fault: melt"},
                    CommandCase{{"receipts", "0"}, false,
                                "usage: receipts BOARD normal|never|missing-dsp|out-of-order|no-count|too-many|bad-weight|"
                                "assert|dsp-first"},
                    CommandCase{{"irq", "0", "maybe"}, false, "usage: irq BOARD stuck|normal"}));

// The settings are independent. On board 1 the receipts command leaves the block fault in place,
// and on board 0 a length sets corruptNextBlock while nextBlock stays None. 4294967292 is 2^32 -
// 4, or 0xFFFFFFFC, so lengths near the top of 32 bits must come through whole.
TEST(FaultCommands, ReachTheBoardsFaults) {
  qk::ClockUseVirtual();
  auto machine = qboard::Machine::Create(qboard::DefaultMachine(), nullptr);
  ASSERT_TRUE(Command(*machine, {"break", "1", "too-many"}).ok);
  ASSERT_TRUE(Command(*machine, {"break", "0", "length", "4294967292"}).ok);
  ASSERT_TRUE(Command(*machine, {"receipts", "1", "dsp-first"}).ok);
  EXPECT_EQ(FaultsOf(*machine, 1).nextBlock, qboard::StreamFault::TooManyPackets);
  EXPECT_EQ(FaultsOf(*machine, 1).receipts, qboard::ReceiptFault::DspReceiptsFirst);
  EXPECT_EQ(FaultsOf(*machine, 0).nextBlock, qboard::StreamFault::None);
  EXPECT_TRUE(FaultsOf(*machine, 0).corruptNextBlock);
  EXPECT_EQ(FaultsOf(*machine, 0).corruptBlockLength, 0xFFFFFFFCu);

  // Unlike the block faults, this one shows at once, with no exchange and no clock step.
  ASSERT_TRUE(Command(*machine, {"irq", "1", "stuck"}).ok);
  EXPECT_TRUE(machine->GetBoard(1).Status().interruptAsserted);
  ASSERT_TRUE(Command(*machine, {"irq", "1", "normal"}).ok);
  EXPECT_FALSE(machine->GetBoard(1).Status().interruptAsserted);
}

}  // namespace
