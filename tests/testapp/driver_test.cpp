// CTDriver: opening the driver, the board list, starting and stopping the used
// boards, the global line map and the shared tables.
#include <KorvetIds.h>

#include "korvet_fixture.h"

namespace {

using DriverTest = KorvetTest;

TEST_F(DriverTest, OpenFailuresNameTheMethodAndTheMessage) {
  fake->dwOpenError = ERROR_FILE_NOT_FOUND;
  auto driver = MakeDriver();
  EXPECT_EQ(driver->dwOpen(), DWORD(ERROR_FILE_NOT_FOUND));
  TDriverFailure failure;
  // The return value gives only the error code. The method and the message to show are kept in the
  // driver and fetched separately after the failing call.
  driver->GetLastFailure(&failure);
  EXPECT_EQ(std::u16string(failure.wszMethod), u"CTDriver::dwOpen");
  EXPECT_EQ(failure.dwMessageId, DWORD(IDS_DRIVER_OPEN_FAILED));
  EXPECT_EQ(failure.dwError, DWORD(ERROR_FILE_NOT_FOUND));

  // A driver that does not answer the version request is a wrong one: its handle is closed.
  fake->dwOpenError = 0;
  fake->Fail(IOCTL_GET_VERSION, ERROR_NOT_SUPPORTED);
  driver = MakeDriver();
  EXPECT_EQ(driver->dwOpen(), DWORD(ERROR_NOT_SUPPORTED));
  driver->GetLastFailure(&failure);
  EXPECT_EQ(std::u16string(failure.wszMethod), u"CTDriver::dwOpen");
  EXPECT_EQ(failure.dwMessageId, DWORD(IDS_WRONG_DRIVER));
  // The request fails inside CTDriver because no handle is left, and the count of 0 on the next
  // line shows that it never reached the driver.
  EXPECT_EQ(driver->dwDeviceIoControl(IOCTL_GET_PCI_BOARD_AMOUNT, nullptr, 0, nullptr, 0), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(fake->Count(IOCTL_GET_PCI_BOARD_AMOUNT), 0u);
}

TEST_F(DriverTest, BoardListHoldsAtMostSixteenBoards) {
  fake->dwReportedBoards = 20;
  auto driver = MakeDriver();
  ASSERT_EQ(driver->dwOpen(), 0u);
  EXPECT_EQ(driver->dwGetDriverBoardCount(), 20u);
  // The count the driver reports is kept as it is, while the list itself stops at 16. Valid entry
  // indexes are therefore 0 to 15, and index 16 gives a null pointer.
  EXPECT_EQ(driver->dwGetBoardCount(), 16u);
  // The board information read is sized for the 16 entries, not for the reported count.
  auto info = fake->Requests(IOCTL_GET_PCI_BOARD_INFO);
  ASSERT_EQ(info.size(), 1u);
  const TBoardListEntry* entry = driver->lpGetBoardListEntry(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->dwBoardType, DWORD(BOARD_TYPE_QUILLNX));
  EXPECT_EQ(entry->dwBusType, 2u);
  EXPECT_EQ(entry->dwPort1, 0xE000u);
  EXPECT_EQ(driver->lpGetBoardListEntry(16), nullptr);

  // A failed read of the information leaves no boards.
  fake->Fail(IOCTL_DIRECT_GET_PCI_BOARD_INFO, ERROR_GEN_FAILURE);
  EXPECT_EQ(driver->dwGetBoardList(), DWORD(ERROR_GEN_FAILURE));
  // The 16 entries read earlier must not survive the failed read, or callers would go on working
  // with a stale list.
  EXPECT_EQ(driver->dwGetBoardCount(), 0u);
  TDriverFailure failure;
  driver->GetLastFailure(&failure);
  EXPECT_EQ(std::u16string(failure.wszMethod), u"drvQMXDirectGetPciBoardInfo");
  EXPECT_EQ(failure.dwMessageId, DWORD(IDS_DEVICE_IO_FAILED));
}

// Six boards of eight lines, used boards 2 and 5, the master index on an unused board.
TEST_F(DriverTest, UnusedMasterGivesWayToTheFirstUsedBoardWhichOpensFirst) {
  FakeBoardSpec spec = DefaultBoards()[0];
  fake->boards.clear();
  for (DWORD i = 0; i < 6; ++i) {
    // Each board gets its own port, so an open request can be traced to its board: board 2 has
    // 0xC200 and board 5 has 0xC500.
    spec.dwPort2 = 0xC000 + i * 0x100;
    fake->boards.push_back(spec);
  }
  Configure({2, 5}, 0);
  auto driver = MakeDriver();
  ASSERT_EQ(driver->dwOpen(), 0u);
  WCHAR caption[256] = u"test";
  ASSERT_EQ(driver->dwStart(caption), 0u);
  EXPECT_TRUE(driver->blIsRunning());

  TDriverCfg saved = {};
  ASSERT_EQ(dwGetDriverConfigData(&saved), 0u);
  // The replacement is written back to the stored configuration, not just used for this start.
  EXPECT_EQ(saved.dwMasterBoard, 2u);
  auto opens = fake->Requests(IOCTL_OPEN_BOARD);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].Word(0), 0xC200u);
  EXPECT_EQ(opens[1].Word(0), 0xC500u);
  ASSERT_EQ(driver->dwGetLineCount(), 16u);
  // The odd starting value shows whether the call really writes the local line, since the expected
  // result is 0.
  DWORD local = 99;
  EXPECT_EQ(driver->lpGetBoardByLine(0, &local), driver->lpGetBoard(2));
  EXPECT_EQ(local, 0u);
  EXPECT_EQ(driver->lpGetBoardByLine(8, &local), driver->lpGetBoard(5));
  EXPECT_EQ(local, 0u);
  EXPECT_EQ(driver->lpGetBoardByLine(16, &local), nullptr);
  DWORD global = 0;
  EXPECT_EQ(driver->dwGetGlobalLine(5, 3, &global), 0u);
  EXPECT_EQ(global, 11u);
  EXPECT_EQ(driver->dwGetGlobalLine(4, 0, &global), 1u);
  EXPECT_EQ(driver->dwGetLineKind(11), DWORD(LINE_KIND_FXO));
  EXPECT_EQ(driver->dwGetLineKind(16), 65535u);

  // Requests carry the driver's board handle, not the board index.
  for (const FakeRequest& request : fake->Requests(IOCTL_GET_BOARD_PROPERTIES)) {
    EXPECT_TRUE(request.Word(0) == fake->dwHandleOf(2) || request.Word(0) == fake->dwHandleOf(5));
  }
  // One interrupt start serves both boards.
  EXPECT_EQ(fake->Count(IOCTL_START_INTERRUPT), 1u);
  EXPECT_TRUE(driver->blIsPolling());

  // A second start is refused while the boards run.
  EXPECT_EQ(driver->dwStart(caption), DWORD(ERROR_BUSY));
  // The driver is destroyed without a stop. The destructor has to stop the interrupt and close
  // both boards by itself.
  driver.reset();
  EXPECT_FALSE(fake->blInterruptStarted());
  EXPECT_FALSE(fake->blIsOpen(2));
  EXPECT_FALSE(fake->blIsOpen(5));
}

TEST_F(DriverTest, LinesBeyondTheGlobalMapGetNoNumber) {
  FakeBoardSpec spec = DefaultBoards()[0];
  spec.kinds.assign(300, LINE_KIND_FXS);  // more than a board holds: 256 are kept
  fake->boards.clear();
  for (DWORD i = 0; i < 5; ++i) {
    spec.dwPort2 = 0xC000 + i * 0x100;
    fake->boards.push_back(spec);
  }
  Configure({0, 1, 2, 3, 4});
  auto driver = MakeDriver();
  ASSERT_EQ(driver->dwOpen(), 0u);
  WCHAR caption[256] = u"";
  ASSERT_EQ(driver->dwStart(caption), 0u);
  EXPECT_EQ(driver->lpGetBoard(0)->dwGetLineCount(), 256u);
  // Five boards of 256 lines make 1280, but the map holds 1024. Boards 0 to 3 fill it exactly, the
  // last number being 3 * 256 + 255 = 1023. The start still succeeds.
  EXPECT_EQ(driver->dwGetLineCount(), 1024u);
  DWORD global = 0;
  EXPECT_EQ(driver->dwGetGlobalLine(3, 255, &global), 0u);
  EXPECT_EQ(global, 1023u);
  EXPECT_EQ(driver->dwGetGlobalLine(4, 0, &global), 1u);
  // The fifth board keeps a first line of 1024, one past the end of the map, and asking for a
  // global number of its lines returns 1.
  EXPECT_EQ(driver->lpGetBoard(4)->dwGetFirstGlobalLine(), 1024u);
}

TEST_F(DriverTest, StartFailuresLeaveNothingOpenOrRunning) {
  struct Case {
    const char* name;
    DWORD dwCode;
    DWORD dwMessageId;
    const char16_t* caption;
  };
  // The expected captions differ in form. A failed open is appended to the caller's "start", while
  // the other two failures replace the caption with the name of the method.
  const Case cases[] = {
      {"open", IOCTL_OPEN_BOARD, IDS_BOARD_OPEN_FAILED, u"start, CTQuillMBoard::dwOpen"},
      {"interrupt", IOCTL_START_INTERRUPT, IDS_IRQ_BUSY, u"CTQuillMBoard::dwStart"},
      // These fail after the poll thread started: it must stop before the boards go.
      {"properties", IOCTL_GET_BOARD_PROPERTIES, IDS_DEVICE_IO_FAILED, u"CTQuillMBoard::dwGetBoardProperties"},
  };
  Configure({0, 1});
  fake->debug.dwLoadTrace = LOAD_TRACE_BOARD_INIT;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->Fail(c.dwCode, ERROR_GEN_FAILURE);
    // Each case gets a new driver, so nothing left from the previous failure can affect the
    // result.
    auto driver = MakeDriver();
    ASSERT_EQ(driver->dwOpen(), 0u);
    WCHAR caption[256] = u"start";
    EXPECT_EQ(driver->dwStart(caption), DWORD(ERROR_GEN_FAILURE));
    EXPECT_EQ(std::u16string(caption), c.caption);
    TDriverFailure failure;
    driver->GetLastFailure(&failure);
    EXPECT_EQ(failure.dwMessageId, c.dwMessageId);
    EXPECT_EQ(failure.dwError, DWORD(ERROR_GEN_FAILURE));
    EXPECT_FALSE(driver->blIsRunning());
    EXPECT_FALSE(driver->blIsPolling());
    // The board objects are gone as well, even where both boards had been opened before the
    // failing step.
    EXPECT_EQ(driver->lpGetBoard(0), nullptr);
    EXPECT_EQ(driver->dwGetLineCount(), 0u);
    EXPECT_FALSE(fake->blIsOpen(0));
    EXPECT_FALSE(fake->blIsOpen(1));
    EXPECT_FALSE(fake->blInterruptStarted());
    // The fake is shared by the cases and keeps a failure until it is set to 0. Without this line
    // the next case would fail at the step of the previous one.
    fake->Fail(c.dwCode, 0);
  }
}

TEST_F(DriverTest, StartWithoutAUsableBoardOpensNothing) {
  // Board 5 is marked used, but the driver lists two boards only.
  Configure({5}, 5);
  auto driver = MakeDriver();
  ASSERT_EQ(driver->dwOpen(), 0u);
  WCHAR caption[256] = u"start";
  // The start gives up before any request goes to a board, and it replaces the caption with its
  // own name.
  EXPECT_EQ(driver->dwStart(caption), DWORD(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(std::u16string(caption), u"CTDriver::dwStart");
  EXPECT_EQ(fake->Count(IOCTL_OPEN_BOARD), 0u);
  EXPECT_EQ(fake->Count(IOCTL_START_INTERRUPT), 0u);
  EXPECT_FALSE(driver->blIsRunning());
}

TEST_F(DriverTest, StopGoesThroughTheBoardThatStartedTheInterrupt) {
  Configure({0, 1}, 1);
  auto driver = MakeDriver();
  ASSERT_EQ(driver->dwOpen(), 0u);
  WCHAR caption[256] = u"";
  ASSERT_EQ(driver->dwStart(caption), 0u);
  // The interrupt is started through the master, board 1, although board 0 is used too and has the
  // lower index.
  EXPECT_TRUE(driver->lpGetBoard(1)->blIsStarted());
  EXPECT_FALSE(driver->lpGetBoard(0)->blIsStarted());
  EXPECT_EQ(driver->lpGetBoard(1)->dwGetFirstGlobalLine(), 0u);  // the master's lines come first
  EXPECT_EQ(driver->dwStop(), 0u);
  EXPECT_FALSE(fake->blInterruptStarted());
  EXPECT_FALSE(driver->blIsPolling());
  // Stopping twice is allowed: the second call returns 0 and sends nothing, so the count of stop
  // requests stays at 1.
  EXPECT_EQ(driver->dwStop(), 0u);
  EXPECT_EQ(fake->Count(IOCTL_STOP_INTERRUPT), 1u);
  // Deleting the boards closes each of the two once and empties the global line map.
  driver->DeleteBoards();
  EXPECT_EQ(fake->Count(IOCTL_CLOSE_BOARD), 2u);
  EXPECT_EQ(driver->dwGetLineCount(), 0u);
}

TEST(H100SlotTable, ClearFreesOnlyThePairsOwnEntry) {
  CTH100SlotTable table;
  EXPECT_EQ(table.dwSetSlot(TRUE, 3, 10, 4, 7), 0u);
  EXPECT_EQ(table.dwSetSlot(TRUE, 3, 10, 5, 8), 1u);  // a pair holds one slot
  // This also proves that the refused call above did not occupy 5, 8 on its way out.
  EXPECT_EQ(table.dwSetSlot(TRUE, 4, 11, 5, 8), 0u);
  EXPECT_TRUE(table.blFind(3, 10));
  EXPECT_EQ(table.dwIsTaken(4, 7), 1u);
  // 87 is ERROR_INVALID_PARAMETER. The value 32 here and the 128 below are one past their ranges,
  // and clearing checks the range just as setting does.
  EXPECT_EQ(table.dwIsTaken(32, 0), 87u);
  EXPECT_EQ(table.dwSetSlot(FALSE, 3, 10, 0, 128), 87u);
  // Clearing line 10 while naming the slot of line 11 frees line 10's slot, never line 11's.
  EXPECT_EQ(table.dwSetSlot(FALSE, 3, 10, 5, 8), 0u);
  EXPECT_EQ(table.dwIsTaken(4, 7), 0u);
  EXPECT_EQ(table.dwIsTaken(5, 8), 1u);
  EXPECT_TRUE(table.blFind(4, 11));
  // The pair holds no slot any more, so clearing it again is refused with 1.
  EXPECT_EQ(table.dwSetSlot(FALSE, 3, 10, 4, 7), 1u);
}

TEST(LinkTable, ReleaseClearsTheLineAndASourceListeningBack) {
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, DWORD>> links;  // {line, source}
    DWORD released;
    std::vector<DWORD> notified;
    std::vector<std::pair<DWORD, DWORD>> after;  // {line, source}
  };
  const Case cases[] = {
      {"duplex", {{1, 2}, {2, 1}}, 1, {1, 2}, {{1, KORVET_NONE}, {2, KORVET_NONE}}},
      {"listener", {{1, 2}}, 1, {1}, {{1, KORVET_NONE}}},
      // A released line that is only a source: its listener keeps listening.
      {"source only", {{3, 4}}, 4, {4}, {{3, 4}}},
      {"unlinked", {}, 6, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTLinkTable table;
    for (auto [line, source] : c.links) table.SetSource(line, source);
    // Two entries are enough, because a release can touch only the line itself and the source it
    // listens to.
    DWORD lines[2] = {};
    DWORD count = table.dwReleaseLine(c.released, lines);
    // Only the first count entries are compared, since the rest of the array carries no result.
    EXPECT_EQ(std::vector<DWORD>(lines, lines + count), c.notified);
    for (auto [line, source] : c.after) EXPECT_EQ(table.dwGetSource(line), source);
  }
  CTLinkTable table;
  table.SetSource(5, 6);
  table.SetSource(6, 5);
  EXPECT_TRUE(table.blIsDuplex(5));
  EXPECT_EQ(table.dwFindBySource(6), 5u);
  EXPECT_EQ(table.dwGetSource(1024), KORVET_NONE);
  table.SetSource(1024, 1);  // ignored
  EXPECT_EQ(table.dwReleaseLine(1024, nullptr), 0u);
}

}  // namespace
