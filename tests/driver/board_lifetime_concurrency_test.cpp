// Interrupt starts race board closes and opens: the close of the owner hands the interrupt
// to the next running board and a start connects it, each with the fast mutexes let go
// around the connect, while the other board's voice devices go and come again.
#include <atomic>
#include <thread>

#include <qboard/machine_desc.h>

#include "board_fixture.h"
#include "board_interrupt.h"

namespace qmx {
namespace {

class BoardLifetimeRace : public BoardTest {};

TEST_F(BoardLifetimeRace, StartsRaceClosesAndOpensOfTheOwner) {
  StartMachine(qboard::DefaultMachine());
  OpenOkBoard(0);
  OpenOkBoard(1);
  ASSERT_EQ(StartInterrupt(), STATUS_SUCCESS);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread reopen([&] {
    for (ULONG i = 0; i < 12; ++i) {
      const ULONG board = i % 2;
      if (CloseBoardRequest(board) != STATUS_SUCCESS) ++failures;
      if (OpenOkBoard(board).dwBoardHandle != board) ++failures;
    }
    done = true;
  });
  std::thread starts([&] {
    while (!done) {
      if (StartInterrupt() != STATUS_SUCCESS) ++failures;
    }
  });
  reopen.join();
  starts.join();
  EXPECT_EQ(failures.load(), 0) << "a board ran throughout, so every start and reopen succeeds";
  ASSERT_TRUE(MainExt()->bInterruptConnected);
  const ULONG owner = dwGetInterruptOwnerSlot(MainExt());
  ASSERT_LT(owner, 2u);
  EXPECT_EQ(ULONG(MainExt()->Boards[0].bInterruptOwner) + MainExt()->Boards[1].bInterruptOwner, 1u);
  for (ULONG board = 0; board < 2; ++board) {
    const TBoard& Board = MainExt()->Boards[board];
    for (ULONG line = 0; line < QUILLMX_MAX_LINES; ++line) {
      EXPECT_EQ(Board.Lines[line].lpVoiceDevice != nullptr, line < Board.dwMaxLines) << board << "." << line;
      EXPECT_EQ(MainExt()->lpRetiredVoiceDevices[board][line], nullptr);
    }
  }
  EXPECT_EQ(MainExt()->lpRetiredInterrupt, nullptr);
  const ULONG ticks = DebugData().dwIrqCount;
  Ticks(5);
  EXPECT_GE(DebugData().dwIrqCount, ticks + 4) << "the owner drives the tick";
  EXPECT_EQ(LastError(), 0u);
}

}  // namespace
}  // namespace qmx
