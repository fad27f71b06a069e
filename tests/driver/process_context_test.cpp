// Process contexts: attachment to boards, and what a process's exit releases.
#include "driver_fixture.h"
#include "process_context.h"

namespace qmx {
namespace {

constexpr char16_t kMain[] = u"\\\\.\\QUILLMX";

// The tests drive the device through opens and closes and then read the driver's own tables: a
// board's lpProcess slots show who is attached, a context's lpProcess whether a process holds it,
// and lOpenCount how many handles are open.
class ProcessContextTest : public DriverTest {
 protected:
  // A client process that the test itself lets die (qk::UserDetachProcess).
  qk::UserProcess* Mortal() { return qk::UserAttachProcess(getpid(), getuid(), 64); }

  // Counts the matches instead of stopping at the first, so a context attached twice shows as 2.
  ULONG Attached(ULONG slot, const TProcessContext* context) {
    ULONG count = 0;
    for (const TProcessContext* attached : MainExt()->Boards[slot].lpProcess) {
      count += attached == context ? 1 : 0;
    }
    return count;
  }
  // An open board holds its own slot number as its handle. Slot 0 is therefore open with handle 0,
  // and zero must not be read as closed.
  bool IsOpen(ULONG slot) { return MainExt()->Boards[slot].dwHandle == slot; }
};

TEST_F(ProcessContextTest, AContextAttachesToABoardOnce) {
  qk::UserFile* main = OpenOk(kMain);
  FakeOpenBoard(2, {});
  TProcessContext* mine = ContextOf(process_);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(dwDeviceAddProcessContext(MainExt(), 2, mine), STATUS_SUCCESS);
  // The repeated attach succeeds too but takes no second slot, so the count stays at 1.
  EXPECT_EQ(dwDeviceAddProcessContext(MainExt(), 2, mine), STATUS_SUCCESS);
  EXPECT_EQ(Attached(2, mine), 1u);
  EXPECT_EQ(dwDeviceAddProcessContext(MainExt(), 2, nullptr), STATUS_ACCESS_VIOLATION);
  // The last context of the table is held by no process; it is refused with the same status as a
  // null pointer.
  TProcessContext* unused = &MainExt()->ProcessContexts[QUILLMX_PROCESS_CONTEXTS - 1];
  ASSERT_EQ(unused->lpProcess, nullptr);
  EXPECT_EQ(dwDeviceAddProcessContext(MainExt(), 2, unused), STATUS_ACCESS_VIOLATION) << "a released context";

  MainExt()->Boards[2].Lines[1].lpOwner = mine;
  DeviceRemoveProcessContext(MainExt(), 2, mine);
  EXPECT_EQ(Attached(2, mine), 0u);
  EXPECT_EQ(MainExt()->Boards[2].Lines[1].lpOwner, nullptr);
  EXPECT_TRUE(IsOpen(2)) << "closing the board is its close request's business";
  Close(main);
}

TEST_F(ProcessContextTest, ABoardTakesThirtyTwoProcesses) {
  qk::UserFile* main = OpenOk(kMain);
  FakeOpenBoard(4, {});
  TProcessContext others[QUILLMX_BOARD_PROCESS_SLOTS];
  // The local contexts serve only as distinct non-null addresses that fill every slot.
  for (ULONG i = 0; i < QUILLMX_BOARD_PROCESS_SLOTS; ++i) {
    MainExt()->Boards[4].lpProcess[i] = &others[i];
  }
  EXPECT_EQ(dwDeviceAddProcessContext(MainExt(), 4, ContextOf(process_)), STATUS_MORE_PROCESSING_REQUIRED);
  // A hole in the middle is enough: the attach finds slot 17 rather than needing room at the end.
  MainExt()->Boards[4].lpProcess[17] = nullptr;
  EXPECT_EQ(dwDeviceAddProcessContext(MainExt(), 4, ContextOf(process_)), STATUS_SUCCESS);
  EXPECT_EQ(MainExt()->Boards[4].lpProcess[17], ContextOf(process_));
  // The slots still point into the local array, so they are emptied before the close, which would
  // otherwise meet contexts that no process holds.
  for (TProcessContext*& slot : MainExt()->Boards[4].lpProcess) {
    slot = nullptr;
  }
  Close(main);
}

TEST_F(ProcessContextTest, AProcessThatDiesIsDetachedAndItsBoardsCloseWhenNobodyIsLeft) {
  qk::UserProcess* dying = Mortal();
  qk::UserFile* theirs = OpenOk(kMain, dying);
  qk::UserFile* mine = OpenOk(kMain);
  ASSERT_NE(theirs, nullptr);
  // The pointer is taken before the process dies, because ContextOf finds nothing afterwards,
  // while the table entry itself can still be examined.
  TProcessContext* dead = ContextOf(dying);
  // Board 1: the dying process in the lower slot, this one in the next; 0 and 2 its alone.
  FakeOpenBoard(0, {dying});
  FakeOpenBoard(1, {dying, process_});
  FakeOpenBoard(2, {dying});
  // One handle for each of the two processes; the three faked boards do not count.
  EXPECT_EQ(MainExt()->lOpenCount, 2);

  qk::UserDetachProcess(dying);  // CLEANUP and CLOSE of every handle it held
  EXPECT_EQ(ContextOf(dying), nullptr);
  EXPECT_EQ(dead->lpProcess, nullptr);
  EXPECT_EQ(dead->mbEvents.lpbBuffer, nullptr);
  EXPECT_FALSE(IsOpen(0));
  EXPECT_FALSE(IsOpen(2));
  ASSERT_TRUE(IsOpen(1));
  EXPECT_EQ(Attached(1, dead), 0u);
  EXPECT_EQ(Attached(1, ContextOf(process_)), 1u);
  EXPECT_EQ(MainExt()->Boards[1].Lines[0].lpOwner, nullptr);
  EXPECT_EQ(MainExt()->Boards[1].Lines[1].lpOwner, ContextOf(process_));
  EXPECT_EQ(MainExt()->lOpenCount, 1);
  EXPECT_EQ(Control(mine, IOCTL_PING, {}, 4).status, STATUS_SUCCESS);

  Close(mine);
  EXPECT_FALSE(IsOpen(1)) << "the last close closes every board";
}

TEST_F(ProcessContextTest, ThirtyTwoProcessesGetContextsAndADeadOnesContextIsFreeAgain) {
  std::vector<qk::UserProcess*> processes;
  for (ULONG i = 0; i < QUILLMX_PROCESS_CONTEXTS; ++i) {
    processes.push_back(Mortal());
    OpenOk(kMain, processes.back());
  }
  qk::UserFile* refused = nullptr;
  // This process would need one context more than the table has, and the refused open must leave
  // lOpenCount as it was.
  EXPECT_EQ(Open(kMain, &refused), STATUS_MORE_PROCESSING_REQUIRED);
  EXPECT_EQ(MainExt()->lOpenCount, static_cast<LONG>(QUILLMX_PROCESS_CONTEXTS));

  qk::UserDetachProcess(processes[5]);
  qk::UserFile* admitted = OpenOk(kMain);
  EXPECT_NE(ContextOf(process_), nullptr);
  Close(admitted);
  // Process 5 is already detached and must not be detached twice.
  for (size_t i = 0; i < processes.size(); ++i) {
    if (i != 5) {
      qk::UserDetachProcess(processes[i]);
    }
  }
  EXPECT_EQ(MainExt()->lOpenCount, 0);
  for (const TProcessContext& context : MainExt()->ProcessContexts) {
    EXPECT_EQ(context.lpProcess, nullptr);
  }
}

}  // namespace
}  // namespace qmx
