// The board manager's E1 line pages on the fake driver: the status list, the
// line settings and what the board receives when the operator changes them.
#include <CTConfig.h>
#include <CTTabE1EDSS1.h>
#include <CTTabE1Sync.h>

#include <chrono>
#include <thread>

#include "board_manager_fixture.h"

namespace {

// Each test describes the board and its stored record through Prepare, then works inside
// RunManager on the page that SyncPage or SignallingPage brings up. What the page did is read from
// the fake's requests and from the manager's record, and after the manager has closed also from
// the message boxes and the stored configuration.
class E1PagesTest : public BoardManagerFixture<WindowTest> {
 protected:
  // The QuillNX (board 1) with one mezzanine of the kind and line count given, started from the board manager.
  void Prepare(DWORD dwKind, DWORD dwLines, const std::function<void(TBoardCfg&)>& edit = nullptr) {
    // The fake board is described before Open, so the manager finds the mezzanine when it reads
    // the board. Only the first mezzanine position is filled.
    fake->boards[1].e1 = {1, {dwKind, 0}, {dwLines, 0}};
    Configure({0, 1}, 0, 0);
    if (edit) {
      auto board = std::make_unique<TBoardCfg>();
      // An ASSERT macro returns from the function it stands in, so Prepare has to return void.
      // SavedBoard returns a value and therefore uses EXPECT_EQ.
      ASSERT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
      // The edit works on the record as configured above and is stored before Open, so that the
      // manager loads the changed values.
      edit(*board);
      ASSERT_EQ(dwPutBoardConfigData(board.get(), 1), 0u);
    }
    Open();
  }
  CTTabE1Sync* SyncPage(HWND hManager, CTBoardManager& manager, DWORD dwLine) {
    SWTest::Click(hManager, IDC_BM_START);
    fake->ClearRequests();  // the start's own set-up of the lines
    // The path leads down the tree to board 1, its mezzanine 0 and then the line. The cast that
    // follows is unchecked and relies on this selection showing the synchronisation page.
    Select(manager, {0, 1, 0, static_cast<int>(dwLine)});
    return static_cast<CTTabE1Sync*>(manager.lpGetPage());
  }
  static std::string Cell(SWListView* list, int row) {
    WCHAR text[256] = {};
    list->iGetSubItemText(row, 1, text, 256);
    std::u16string wide(text);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. The extra byte keeps the buffer from being empty when the cell is.
    std::string bytes(wide.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    // The length was passed explicitly, so n counts no terminator. An empty cell gives 0 and the
    // result is an empty string.
    bytes.resize(static_cast<size_t>(n));
    return bytes;
  }
  // Runs the GUI queue until the row shows the text or about two seconds have passed.
  static bool WaitForCell(SWListView* list, int row, const std::string& text) {
    // The text is compared before each sleep, so a row that already matches returns at once. A
    // text that never comes costs the full 100 rounds of 20 ms.
    for (int i = 0; i < 100 && Cell(list, row) != text; ++i) {
      SWTest::RunPosted();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Cell(list, row) == text;
  }
  // The page of the line's second tab (EDSS1 or SS7), the devices started.
  SWDialog* SignallingPage(HWND hManager, CTBoardManager& manager, DWORD dwLine) {
    // The page returned here is not needed, but the call is: it starts the devices and selects the
    // line whose second tab is opened next.
    SyncPage(hManager, manager, dwLine);
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    return manager.lpGetPage();
  }
  TBoardCfg SavedBoard() {
    auto board = std::make_unique<TBoardCfg>();
    // This reads the stored configuration, not the record the manager holds in memory, so it shows
    // what has really been written.
    EXPECT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
    return *board;
  }
};

TEST_F(E1PagesTest, TheStatusListFollowsTheMezzaninesStatus) {
  Prepare(E1_ATTIC_KIND_ONE_TRUNK, 1);
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    CTTabE1Sync* page = SyncPage(hManager, manager, 0);
    SWListView* list = page->lpGetStatusList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Cell(list, 0), "Synchro established");
    EXPECT_EQ(Cell(list, 1), "Awaiting establishment");
    TE1Status status = {};
    // The two flags mark which states are new. Both rows are updated from the same status, so once
    // row 0 has changed, row 1 can be read without waiting. Channel state 3 has an empty text.
    status.dwFlags = E1_STATUS_SYNC_CHANGED | E1_STATUS_DCHANNEL_CHANGED;
    status.dwSyncState[0] = 5;
    status.dwDChannelState[0] = 3;
    fake->SetE1Status(1, 0, status);
    EXPECT_TRUE(WaitForCell(list, 0, "Remote alarm"));
    EXPECT_EQ(Cell(list, 1), "");
    status.dwFlags = 0;  // nothing changed: the texts stay
    status.dwSyncState[0] = 7;
    fake->SetE1Status(1, 0, status);
    // The expected result is false, so this waits the whole two seconds to give the page time to
    // take up state 7. Without its change flag the new state must not be shown.
    EXPECT_FALSE(WaitForCell(list, 0, "Sync Error"));
  });
}

TEST_F(E1PagesTest, EachSettingGoesToTheBoardAndIsStoredWhenTaken) {
  Prepare(E1_ATTIC_KIND_ONE_TRUNK, 1, [](TBoardCfg& board) {
    board.E1Line[0].dwTimeSlotMask = 0x3FFFFFFF & ~(1u << 5);
    board.E1Line[0].dwTraceMask = 0x30;  // bits beyond the four flags
  });
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    CTTabE1Sync* page = SyncPage(hManager, manager, 0);
    SWSetupListView* list = page->lpGetSetupList();
    ASSERT_NE(list, nullptr);
    TE1LineCfg& line = manager.lpGetBoardCfg(1)->E1Line[0];
    EXPECT_FALSE(list->dwIsChecked(IDC_FIRST_TIME_SLOT + 5));
    EXPECT_TRUE(list->dwIsChecked(IDC_FIRST_TIME_SLOT + 4));

    list->Click(IDC_AMI);
    std::vector<FakeRequest> requests = fake->Requests(IOCTL_SET_E1_LINEAR_CODE);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Word(0), fake->dwHandleOf(1));
    EXPECT_EQ(requests[0].Word(3), 1u);
    EXPECT_EQ(line.dwLineCode, 1u);

    list->Click(IDC_FIRST_TIME_SLOT + 5);
    requests = fake->Requests(IOCTL_SET_E1_PROPERTIES);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Word(9), 0x3FFFFFFFu) << "all 30 time slots";
    EXPECT_EQ(line.dwTimeSlotMask, 0x3FFFFFFFu);

    list->Click(IDC_FIRST_TRACE + 2);
    requests = fake->Requests(IOCTL_SET_E1_PROPERTIES);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Word(10), 4u) << "the trace mask, of the four flags alone";
    EXPECT_EQ(line.dwTraceMask, 4u);
    EXPECT_EQ(requests[1].Word(9), 0x3FFFFFFFu) << "the other fields as stored";

    // A change the board refuses: the box, and the record and the list keep the old value.
    DWORD dwType = line.dwSynchroType;
    fake->Fail(IOCTL_SET_E1_SYNCHRO_TYPE, ERROR_GEN_FAILURE);
    list->Click(dwType ? IDC_NOCRC4 : IDC_CRC4);
    EXPECT_EQ(line.dwSynchroType, dwType);
    EXPECT_TRUE(list->dwIsChecked(dwType ? IDC_CRC4 : IDC_NOCRC4));
    fake->Fail(IOCTL_SET_E1_PROPERTIES, ERROR_GEN_FAILURE);
    list->Click(IDC_FIRST_TIME_SLOT + 7);
    EXPECT_EQ(line.dwTimeSlotMask, 0x3FFFFFFFu);
    EXPECT_TRUE(list->dwIsChecked(IDC_FIRST_TIME_SLOT + 7));
    fake->Fail(IOCTL_SET_E1_PROPERTIES, 0);
    list->Click(IDC_FIRST_TIME_SLOT + 8);
    EXPECT_EQ(fake->Requests(IOCTL_SET_E1_PROPERTIES).back().Word(9), 0x3FFFFFFFu & ~(1u << 8))
        << "the refused change is not sent again";
    Select(manager, {0});
  });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.rfind("dwSetE1SynchroType. ", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[1].text.rfind("dwSetE1Properties. ", 0), 0u) << boxes[1].text;
  EXPECT_EQ(SavedBoard().E1Line[0].dwLineCode, 1u) << "written when the page closed";
}

TEST_F(E1PagesTest, TheClockSourceShowsOnTheLineThatGivesTheClock) {
  Prepare(E1_ATTIC_KIND_TWO_TRUNKS, 2, [](TBoardCfg& board) {
    board.dwSynchroSource = 1;
    board.dwSynchroAttic = 0;
    board.dwSynchroLine = 0;
  });
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWSetupListView* list = SyncPage(hManager, manager, 0)->lpGetSetupList();
    EXPECT_TRUE(list->dwIsChecked(IDC_CLOCK_LINE));
    Select(manager, {0, 1, 0, 1});
    // The list is fetched again after each selection, because the earlier pointer belongs to the
    // page shown before.
    list = static_cast<CTTabE1Sync*>(manager.lpGetPage())->lpGetSetupList();
    list->Click(IDC_CLOCK_BOARD);
    EXPECT_EQ(fake->Count(IOCTL_SET_E1_VOICE_SYNCHRO), 0u) << "no clock source choice on line 1";
    Select(manager, {0, 1, 0, 0});
    list = static_cast<CTTabE1Sync*>(manager.lpGetPage())->lpGetSetupList();
    list->Click(IDC_CLOCK_BOARD);
    std::vector<FakeRequest> requests = fake->Requests(IOCTL_SET_E1_VOICE_SYNCHRO);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Word(1), 0u) << "from the board";
    EXPECT_EQ(manager.lpGetBoardCfg(1)->dwSynchroSource, 0u);
  });
  EXPECT_TRUE(boxes.empty());
}

TEST_F(E1PagesTest, TheSecondLineOfAOneLineMezzanineHasNoSettings) {
  Prepare(E1_ATTIC_KIND_ONE_TRUNK, 2);
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    HWND hPage = SyncPage(hManager, manager, 1)->hGetWnd();
    EXPECT_FALSE(SWTest::IsEnabled(hPage, IDC_E1_STATUS));
    EXPECT_FALSE(SWTest::IsEnabled(hPage, IDC_E1_SYNC_SETUP));
    Select(manager, {0, 1, 0, 0});
    hPage = manager.lpGetPage()->hGetWnd();
    EXPECT_TRUE(SWTest::IsEnabled(hPage, IDC_E1_STATUS));
    EXPECT_TRUE(SWTest::IsEnabled(hPage, IDC_E1_SYNC_SETUP));
  });
}

TEST_F(E1PagesTest, EDSS1ChoicesAreStoredAndSentAndTheMonitoringModeWhenTaken) {
  // 58 is one below the highest T302 value, so the two steps at the end of the test reach the
  // limit and then push against it.
  Prepare(E1_ATTIC_KIND_ONE_TRUNK, 1, [](TBoardCfg& board) { board.E1Line[0].dwT302 = 58; });
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    auto* page = static_cast<CTTabE1EDSS1*>(SignallingPage(hManager, manager, 0));
    ASSERT_EQ(page->dwGetDialogId(), DWORD(IDD_TAB_E1_EDSS1));
    SWSetupListView* list = page->lpGetSetupList();
    ASSERT_NE(list, nullptr);
    TE1LineCfg& line = manager.lpGetBoardCfg(1)->E1Line[0];
    EXPECT_EQ(SWTest::Text(page->hGetWnd(), IDC_T302), "58");
    // Filling the page from the record must not look like a change by the operator.
    EXPECT_EQ(fake->Count(IOCTL_SET_EDSS1_PARAMS), 0u);

    list->Click(300);  // "Самостоятельно пользователем"
    EXPECT_EQ(line.dwAlerting, 1u);
    std::vector<FakeRequest> sent = fake->Requests(IOCTL_SET_EDSS1_PARAMS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(9), 1u) << "alerting";
    // One choice sends the complete parameter set, so the fields that were not touched have to go
    // out with their stored values.
    EXPECT_EQ(sent[0].Word(10), 0u) << "the progress indicator as it was";
    EXPECT_EQ(sent[0].Word(8), 58u) << "T302";
    list->Click(1263);
    EXPECT_EQ(line.dwProgressInd, 7u);
    list->Click(11332);  // calling number "Abbreviated"
    EXPECT_EQ(line.dwCallingType, 5u);
    // The record and the request number the types differently: "Abbreviated" is stored as 5 and
    // sent as 6.
    EXPECT_EQ(fake->Requests(IOCTL_SET_EDSS1_PARAMS).back().Word(4), 6u) << "sent as the driver's type";

    fake->Fail(IOCTL_SET_E1_MONITOR_MODE, ERROR_GEN_FAILURE);
    list->Click(IDC_MONITOR_Q921);
    EXPECT_EQ(line.dwMonitorMode, 0u);
    // A refused mode leaves the record at 0 and puts the check mark back on the old choice.
    EXPECT_TRUE(list->dwIsChecked(IDC_MONITOR_NONE));
    fake->Fail(IOCTL_SET_E1_MONITOR_MODE, 0);
    list->Click(IDC_MONITOR_Q931);
    EXPECT_EQ(line.dwMonitorMode, 2u);
    EXPECT_EQ(fake->Requests(IOCTL_SET_E1_MONITOR_MODE).back().Word(3), 2u);

    // The count is taken just before the steps, so the requests sent by the earlier choices do not
    // matter.
    size_t count = fake->Count(IOCTL_SET_EDSS1_PARAMS);
    SWTest::Click(page->hGetWnd(), IDC_T302_UPDOWN);
    SWTest::Click(page->hGetWnd(), IDC_T302_UPDOWN);
    EXPECT_EQ(SWTest::Text(page->hGetWnd(), IDC_T302), "59");
    EXPECT_EQ(line.dwT302, 59u);
    EXPECT_EQ(fake->Count(IOCTL_SET_EDSS1_PARAMS), count + 1) << "59 once; stepping on keeps it";
    SWTest::TypeText(page->hGetWnd(), IDC_T302, "30");
    EXPECT_EQ(line.dwT302, 59u) << "the edit cannot be typed into";
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("CTQuillMBoard::dwSetE1MonitorMode. ", 0), 0u) << boxes[0].text;
}

// The answer of line 1 is its own bit: line 0's failure is no answer for it.
TEST_F(E1PagesTest, TheRestartWaitsForTheLinesAnswer) {
  Prepare(E1_ATTIC_KIND_TWO_TRUNKS, 2);
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    HWND hPage = SignallingPage(hManager, manager, 1)->hGetWnd();
    // The answer is prepared before the click, because the click itself waits for it and returns
    // only when the restart has been answered or given up.
    fake->AnswerE1Restart(1, 0, E1_STATUS_RESTART_DONE_TRUNK1);
    SWTest::Click(hPage, IDC_E1_RESTART);
    // A successful restart is silent: there is no box, and the button comes back up.
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(SWTest::IsChecked(hPage, IDC_E1_RESTART));
    std::vector<FakeRequest> sent = fake->Requests(IOCTL_E1_RESTART);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(0), E1_RESTART_TRUNK);
    EXPECT_EQ(sent[0].Word(1), fake->dwHandleOf(1));
    EXPECT_EQ(sent[0].Word(3), 1u);

    fake->AnswerE1Restart(1, 0, E1_STATUS_RESTART_FAILED_TRUNK1);
    SWTest::Click(hPage, IDC_E1_RESTART);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "RESET error");
    EXPECT_EQ(boxes[0].text, "RESET for A=0 E1Line=1 ERROR!");
    EXPECT_EQ(boxes[0].hOwner, nullptr);

    fake->AnswerE1Restart(1, 0, E1_STATUS_RESTART_DONE_TRUNK0 | E1_STATUS_RESTART_FAILED_TRUNK0);
    SWTest::Click(hPage, IDC_E1_RESTART);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "RESET for A=0 E1Line=1 TIMEOUT ERROR!");
  });
}

TEST_F(E1PagesTest, SS7EditsSendEachChangeOnceWithinTheirRange) {
  // The signalling is set before Prepare opens the manager, and it decides that the second tab is
  // SS7.
  fake->boards[1].dwSignalling = E1_SIGNALLING_SS7;
  Prepare(E1_ATTIC_KIND_ONE_TRUNK, 1);
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    // The comma makes SyncPage run before Tabs, so the tabs read are those of the selected line.
    // The inner brackets keep the expression one macro argument.
    EXPECT_EQ((SyncPage(hManager, manager, 0), Tabs(hManager)), (std::vector<std::string>{"Настройки потока E1", "SS7"}));
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    HWND hPage = manager.lpGetPage()->hGetWnd();
    TE1LineCfg& line = manager.lpGetBoardCfg(1)->E1Line[0];
    EXPECT_EQ(SWTest::Text(hPage, IDC_SS7_OPC), "1");
    EXPECT_EQ(SWTest::Text(hPage, IDC_SS7_BACKWARD_IND), "1040");
    EXPECT_TRUE(SWTest::IsChecked(hPage, IDC_MONITOR_NONE));
    EXPECT_EQ(fake->Count(IOCTL_SET_SS7_PARAMS), 0u) << "filling the edits sends nothing";

    SWTest::TypeText(hPage, IDC_SS7_OPC, "20000");
    // The code is limited to 14 bits, so 20000 becomes 16383, which is 2^14 - 1. Correcting the
    // edit must not send a second request.
    EXPECT_EQ(SWTest::Text(hPage, IDC_SS7_OPC), "16383");
    std::vector<FakeRequest> sent = fake->Requests(IOCTL_SET_SS7_PARAMS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(3), 16383u);
    EXPECT_EQ(sent[0].Word(16), line.dwSs7Screening);
    EXPECT_EQ(line.dwOpc, 16383u);

    SWTest::TypeText(hPage, IDC_SS7_NI, "");
    // An emptied edit counts as 0 and is sent as such.
    EXPECT_EQ(line.dwNi, 0u);
    EXPECT_EQ(fake->Requests(IOCTL_SET_SS7_PARAMS).back().Word(5), 0u);
    SWTest::TypeText(hPage, IDC_SS7_NI, "0");
    // The two requests are the ones for the OPC and for the emptied NI. Typing 0 gives the value
    // already stored, so no third one follows.
    EXPECT_EQ(fake->Count(IOCTL_SET_SS7_PARAMS), 2u) << "no change, nothing sent";

    SWTest::Click(hPage, IDC_MONITOR_ALL);
    EXPECT_EQ(line.dwMonitorMode, 3u);
    EXPECT_EQ(fake->Requests(IOCTL_SET_E1_MONITOR_MODE).back().Word(3), 3u);
    // The monitoring buttons exclude one another: choosing one has to clear the one checked
    // before.
    EXPECT_FALSE(SWTest::IsChecked(hPage, IDC_MONITOR_NONE));
    EXPECT_TRUE(SWTest::IsChecked(hPage, IDC_MONITOR_ALL));
  });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(SavedBoard().E1Line[0].dwOpc, 16383u);
}

}  // namespace
