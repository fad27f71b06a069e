// Board checks and the board locks.
#include "board_checks.h"
#include "board_slots.h"
#include "driver_fixture.h"

namespace qmx {
namespace {

class BoardChecksTest : public DriverTest {
 protected:
  // Slot 2 holds the one board this fixture opens, for process_, so handle 2 is the good handle of
  // the tests and a handle such as 0 names a free slot.
  void SetUp() override {
    DriverTest::SetUp();
    main_ = OpenOk(u"\\\\.\\QUILLMX");
    FakeOpenBoard(2, {process_});
  }
  void TearDown() override {
    Close(main_);
    DriverTest::TearDown();
  }
  // True when nobody holds the slot's fast mutex.
  bool MutexFree(ULONG slot) { return __atomic_load_n(&MainExt()->fmBoard[slot].Count, __ATOMIC_ACQUIRE) == 1; }
  qk::UserFile* main_ = nullptr;
};

TEST_F(BoardChecksTest, HandlesAndLinesAreCheckedAndNoMutexIsLeftHeld) {
  TMainExt* ext = MainExt();
  ext->Boards[2].Lines[1].dwLock = 1;
  struct Case {
    ULONG handle;
    ULONG line;
    NTSTATUS board;
    NTSTATUS boardLine;
  };
  const Case cases[] = {
      {2, 0, STATUS_SUCCESS, STATUS_SUCCESS},
      {2, 3, STATUS_SUCCESS, STATUS_SUCCESS},
      {2, 4, STATUS_SUCCESS, STATUS_INVALID_PARAMETER},  // line == dwMaxLines
      {2, 1, STATUS_SUCCESS, STATUS_LOCK_NOT_GRANTED},
      {0, 0, STATUS_INVALID_HANDLE, STATUS_INVALID_HANDLE},  // a free slot
      {16, 0, STATUS_INVALID_HANDLE, STATUS_INVALID_HANDLE},
      {17, 0, STATUS_INVALID_HANDLE, STATUS_INVALID_HANDLE},
      {0xFFFF, 0, STATUS_INVALID_HANDLE, STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handle << "/" << c.line);
    EXPECT_EQ(dwCheckBoardHandle(ext, c.handle), c.board);
    TBoard* board = nullptr;
    EXPECT_EQ(dwIoctlLockBoard(ext, c.handle, &board), c.board);
    if (NT_SUCCESS(c.board)) {
      EXPECT_FALSE(MutexFree(c.handle));
      EXPECT_EQ(dwCheckLineNotLocked(board, c.line), c.boardLine);
      IoctlUnlockBoardByPtr(ext, board);
    }
    TLine* line = nullptr;
    EXPECT_EQ(dwIoctlLockBoardLine(ext, c.handle, c.line, &board, &line), c.boardLine);
    // Only a successful call leaves the mutex with the caller. After a refused line, as in {2, 4},
    // there is no unlock here, so the sweep below proves that the function released the board
    // itself.
    if (NT_SUCCESS(c.boardLine)) {
      EXPECT_EQ(line, &ext->Boards[c.handle].Lines[c.line]);
      IoctlUnlockBoardByPtr(ext, board);
    }
    for (ULONG slot = 0; slot < QUILLMX_MAX_BOARDS; ++slot) {
      ASSERT_TRUE(MutexFree(slot));
    }
  }
}

TEST_F(BoardChecksTest, UnlockReleasesABoardClosedMeanwhile) {
  TBoard* board = nullptr;
  ASSERT_EQ(dwIoctlLockBoard(MainExt(), 2, &board), STATUS_SUCCESS);
  // The board is closed while its mutex is held, which sets dwHandle to QUILLMX_INVALID_HANDLE.
  // The unlock must therefore find the slot from the pointer.
  CloseBoard(MainExt(), board);
  EXPECT_EQ(board->dwHandle, QUILLMX_INVALID_HANDLE);
  IoctlUnlockBoardByPtr(MainExt(), board);
  EXPECT_TRUE(MutexFree(2)) << "released by its slot, not by its cleared handle";
}

TEST_F(BoardChecksTest, BoardSpinLockFollowsItsOwnerNotTheIrql) {
  TMainExt* ext = MainExt();
  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);  // a DPC or cancel routine that holds no board lock
  TBoardSpinLock outer;
  AcquireBoardSpinLock(ext, 2, &outer);
  EXPECT_TRUE(outer.blTaken) << "DISPATCH_LEVEL alone does not mean the lock is held";
  TBoardSpinLock inner;
  // Same slot, same owner: a second real acquire would wait on itself, so blTaken stays FALSE and
  // records that this level has nothing to release.
  AcquireBoardSpinLock(ext, 2, &inner);
  EXPECT_FALSE(inner.blTaken) << "the owner goes on without taking it again";
  TBoardSpinLock other;
  AcquireBoardSpinLock(ext, 5, &other);
  EXPECT_TRUE(other.blTaken) << "another board's lock is its own";
  ReleaseBoardSpinLock(ext, 5, &other);
  ReleaseBoardSpinLock(ext, 2, &inner);
  ReleaseBoardSpinLock(ext, 2, &outer);
  KeLowerIrql(irql);
  EXPECT_EQ(ext->lpBoardLockOwner[2], nullptr);
}

TEST_F(BoardChecksTest, ConnectableLinesByKindAndState) {
  TBoard& board = MainExt()->Boards[2];
  // E1 time slots are decided by more than LINE_STATUS_ACTIVE: call state 3 is enough with dwState
  // 0, while ACTIVE with call state 2 is refused.
  struct Case {
    BYTE kind;
    ULONG state;
    ULONG e1CallState;
    NTSTATUS status;
  };
  const Case cases[] = {
      {LINE_KIND_H100, 0, 0, STATUS_SUCCESS},
      {LINE_KIND_FXS, LINE_STATUS_ACTIVE, 0, STATUS_SUCCESS},
      {LINE_KIND_FXO, 0, 0, STATUS_ILLEGAL_FUNCTION},
      {LINE_KIND_FXOM, LINE_STATUS_ACTIVE, 0, STATUS_SUCCESS},
      {LINE_KIND_E1TS, 0, 3, STATUS_SUCCESS},
      {LINE_KIND_E1TS, LINE_STATUS_TIME_SLOT_READY, 0, STATUS_SUCCESS},
      {LINE_KIND_E1TS, LINE_STATUS_VOICE_READY, 0, STATUS_SUCCESS},
      {LINE_KIND_E1TS, LINE_STATUS_ACTIVE, 2, STATUS_ILLEGAL_FUNCTION},
      {LINE_KIND_ISDNM, LINE_STATUS_ACTIVE, 0, STATUS_ILLEGAL_FUNCTION},
      {LINE_KIND_ACCU, LINE_STATUS_ACTIVE, 0, STATUS_ILLEGAL_FUNCTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    board.Lines[0].bKind = c.kind;
    board.Lines[0].Status.dwState = c.state;
    board.Lines[0].dwE1CallState = c.e1CallState;
    EXPECT_EQ(dwCheckLineConnectable(&board, 0), c.status);
  }
}

}  // namespace
}  // namespace qmx
