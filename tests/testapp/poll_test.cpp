// The poll: status blocks become cells of the lines list, released lines leave
// their switching and conferences, failed reads write the error log.
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "window_fixture.h"

namespace {

// Feeds status blocks to the fake driver and checks what one poll makes of them. Event queues a
// block for a line, Tick polls both boards and runs the messages the polls posted, and the
// assertions then read list cells, images, menus, links and the commands the window saw. SetUp
// stops the poll thread, so a block is read only where a test ticks or polls. Lines go by global
// number, which is also their row in the list.
constexpr DWORD kFxo = 0;   // board 0, line 0
constexpr DWORD kFxs = 4;   // board 0, line 4
constexpr DWORD kE1 = 8;    // board 1, line 0

class PollTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Configure({0, 1});
    Open();
    driver = window->lpGetDriver();
    ASSERT_NE(driver, nullptr);
    // With 8 lines on board 0 this leaves 30 on board 1, numbered 8 to 37. Event's split at 8
    // depends on this layout.
    ASSERT_EQ(driver->dwGetLineCount(), 38u);
    // A running thread could take a queued block between Event and Tick. Ticks it made before this
    // point still count, which the DSP load test allows for.
    driver->StopPollThread();  // the test runs the ticks itself
  }
  // The polls only post their results, so the cells are ready to read after RunPosted. A failed
  // ASSERT here leaves Tick but not the calling test, which goes on.
  void Tick() {
    for (DWORD i = 0; i < 2; ++i) driver->lpGetBoard(i)->dwPoll();
    ASSERT_TRUE(SWTest::RunPosted());
  }
  void Event(DWORD global, DWORD events, DWORD state, const std::function<void(TLineStatus&)>& edit = nullptr) {
    DWORD board = global < 8 ? 0 : 1;
    fake->Event(board, board ? global - 8 : global, events, state, edit);
  }
  CTDriver* driver = nullptr;
};

// The cases share one window with no reset between them, so their order matters: "unlocked" proves
// something only because "locked" has just put image 12 into the same cell, and "polarity back"
// follows "polarity" in the same way.
TEST_F(PollTest, EventBitsBecomeCells) {
  struct Case {
    const char* name;
    DWORD line;
    DWORD events;
    DWORD state;
    std::function<void(TLineStatus&)> edit;
    int column;
    // An image of -1 expects a cell without an image. It is compared in every case, also where the
    // text is what matters.
    int image;
    const char* text;  // null: not checked
  };
  // As long as the 128 bytes written to the pulse field below. The table keeps only the c_str()
  // pointer, so this string has to outlive the cases.
  const std::string nines(128, '9');
  // Copies the characters and no terminator, cut to the field size. The table's callbacks hold
  // this lambda by reference, so it must live until the loop is done.
  auto copy = [](char* field, size_t size, const std::string& text) { std::memcpy(field, text.data(), std::min(size, text.size())); };
  const Case cases[] = {
      {"dial tone", kFxo, LINE_STATUS_DIAL_TONE, LINE_STATUS_DIAL_TONE, nullptr, COL_SIGNAL, -1, "DialTone"},
      {"busy", kFxo, LINE_STATUS_BUSY, LINE_STATUS_BUSY, nullptr, COL_SIGNAL, -1, "Busy"},
      {"flash", kFxs, LINE_STATUS_FLASH, LINE_STATUS_FLASH, nullptr, COL_SIGNAL, -1, "Flash"},
      {"incoming", kFxo, LINE_STATUS_INCOMING_CALL, LINE_STATUS_INCOMING_CALL, nullptr, COL_SIGNAL, 4, ""},
      {"incoming time slot", kE1, LINE_STATUS_INCOMING_CALL, LINE_STATUS_INCOMING_CALL,
       [](TLineStatus& s) { s.dwTimeSlot = 5; }, COL_SWITCHING, -1, "->TS:5"},
      {"outgoing time slot", kE1, LINE_STATUS_OUTGOING_TIME_SLOT, LINE_STATUS_OUTGOING_TIME_SLOT,
       [](TLineStatus& s) { s.dwTimeSlot = 6; }, COL_SWITCHING, -1, "TS:6->"},
      {"time slot ready", kE1, LINE_STATUS_TIME_SLOT_READY, LINE_STATUS_TIME_SLOT_READY, nullptr, COL_SIGNAL, 4,
       "TSReady"},
      {"locked", kFxs, LINE_STATUS_LOCKED, LINE_STATUS_LOCKED, nullptr, COL_HOOK, 12, nullptr},
      {"unlocked", kFxs, LINE_STATUS_LOCKED, 0, nullptr, COL_HOOK, -1, nullptr},
      {"out of service", kE1, LINE_STATUS_OUT_OF_SERVICE, LINE_STATUS_OUT_OF_SERVICE, nullptr, COL_LINE, 13, nullptr},
      {"in service", kE1, LINE_STATUS_OUT_OF_SERVICE, 0, nullptr, COL_LINE, 2, nullptr},
      {"polarity", kFxo, LINE_STATUS_POLARITY_REVERSAL, LINE_STATUS_POLARITY_REVERSAL, nullptr, COL_POLARITY, 15,
       nullptr},
      {"polarity back", kFxo, LINE_STATUS_POLARITY_REVERSAL, 0, nullptr, COL_POLARITY, 16, nullptr},
      {"connected", kFxs, LINE_STATUS_CONNECTED, LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE, nullptr, COL_HOOK, 5,
       nullptr},
      {"vox", kFxs, LINE_STATUS_VOX, LINE_STATUS_VOX, nullptr, COL_VOX, 9, nullptr},
      {"voice ready", kE1, LINE_STATUS_VOICE_READY, LINE_STATUS_VOICE_READY, nullptr, COL_VOICE, 11, nullptr},
      // Texts of the driver are OEM code page bytes bounded by their field, with or without a NUL.
      {"dtmf", kFxo, LINE_STATUS_DTMF_DIGITS, LINE_STATUS_DTMF_DIGITS,
       [&](TLineStatus& s) { copy(s.szDtmfDigits, 128, "12#\x80"); }, COL_DTMF, -1, "12#А"},
      {"pulse digits without NUL", kFxo, LINE_STATUS_PULSE_DIGITS, LINE_STATUS_PULSE_DIGITS,
       [&](TLineStatus& s) {
         // The fill leaves no NUL in these 128 bytes. The X in the DTMF field would show up if the
         // text were taken from there or ran on into it; the cell must hold exactly 128 nines.
         std::memset(s.szDialDigits, '9', 128);
         s.szDtmfDigits[0] = 'X';
       },
       COL_PULSE, -1, nines.c_str()},
      {"caller number", kFxo, LINE_STATUS_CALLER_ID, LINE_STATUS_CALLER_ID,
       [&](TLineStatus& s) { copy(s.szCallerNumber, 32, "4951234567"); }, COL_INCOMING, -1, "4951234567"},
      {"calling number", kE1, LINE_STATUS_CALLER_ID, LINE_STATUS_CALLER_ID,
       [&](TLineStatus& s) { copy(s.szCallingNumber, 32, "8125550000"); }, COL_CALLER_ID, -1, "8125550000"},
      {"no caller id", kFxo, LINE_STATUS_UNDETERMINED, LINE_STATUS_UNDETERMINED, nullptr, COL_INCOMING, -1,
       "NotDefined"},
      {"release", kE1, LINE_STATUS_RELEASE, LINE_STATUS_RELEASE, nullptr, COL_SIGNAL, -1, "Release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event(c.line, c.events, c.state, c.edit);
    Tick();
    EXPECT_EQ(Image(c.line, c.column), c.image);
    if (c.text) {
      EXPECT_EQ(Cell(c.line, c.column), c.text);
    }
  }
}

TEST_F(PollTest, LevelAloneRedrawsTheBarAndNothingElse) {
  Event(kFxs, LINE_STATUS_DIAL_TONE, LINE_STATUS_DIAL_TONE);
  Tick();
  CTListView* list = window->lpGetListView();
  // Text and image of every column, COL_LEVEL included: the bar's value is kept apart from both
  // and read with iGetSubItemLevel.
  std::vector<std::pair<std::string, int>> before;
  for (int column = 0; column < COL_COUNT; ++column) before.emplace_back(Cell(kFxs, column), Image(kFxs, column));
  // The dial tone is still in the state but not among the events, so its cell must neither be
  // cleared nor rewritten with something else. The level travels in dwEventParam.
  Event(kFxs, LINE_STATUS_LEVEL, LINE_STATUS_DIAL_TONE, [](TLineStatus& s) { s.dwEventParam = 9; });
  Tick();
  EXPECT_EQ(list->iGetSubItemLevel(kFxs, COL_LEVEL), 9);
  for (int column = 0; column < COL_COUNT; ++column) {
    EXPECT_EQ(std::make_pair(Cell(kFxs, column), Image(kFxs, column)), before[column]) << column;
  }
}

TEST_F(PollTest, FskCallerIdShowsNumberDigitsNameDateAndFlags) {
  TLineCfg record;
  CTQuillMBoard* board = driver->lpGetBoard(0);
  // Read, change and write back, so the rest of the line's record stays as configured.
  board->GetLineConfig(kFxo, &record);
  // The composite text below comes with this mode. In the table test, which leaves the record
  // alone, the same cell shows the bare caller number.
  record.dwAonMode = 3;
  board->SetLineConfig(kFxo, &record);
  Event(kFxo, LINE_STATUS_CALLER_ID, LINE_STATUS_CALLER_ID, [](TLineStatus& s) {
    std::strcpy(s.szCallerNumber, "5551234");
    // In this mode the fields have other roles than their names say: the dialled digits become
    // DestNum, szCallerName holds the date and time, and szCallingNumber holds the user name.
    std::strcpy(s.szDialDigits, "100");
    // Eight characters without a NUL: 12, 17, 20, 30 come out as "Date:17/12 Time:20:30", the day
    // before the month.
    std::memcpy(s.szCallerName, "12172030", 8);  // MMDDhhmm
    std::strcpy(s.szCallingNumber, "IVANOV");
    // Shown in hexadecimal without a prefix, as "Flags:41".
    s.bEvent36Value = 0x41;
  });
  Tick();
  EXPECT_EQ(Cell(kFxo, COL_INCOMING), "OriginNum:5551234 DestNum:100 User:IVANOV Date:17/12 Time:20:30 Flags:41");
  // The event bit with an empty state withdraws the caller id, and the whole text goes.
  Event(kFxo, LINE_STATUS_CALLER_ID, 0);
  Tick();
  EXPECT_EQ(Cell(kFxo, COL_INCOMING), "");
}

TEST_F(PollTest, ReleasedLineLeavesItsSwitchingAndConference) {
  CTLinkTable* links = driver->lpGetLinkTable();
  // Linked both ways, so the release of kFxs has to clear its own source and also the entry of
  // kFxo that names it. kFxo gets no event in this test.
  links->SetSource(kFxs, kFxo);
  links->SetSource(kFxo, kFxs);
  driver->SetLineConference(kFxs + 1, 3, 1);
  // The links were set straight in the table, so the cell is filled by hand to give the release
  // something to clear.
  window->lpGetListView()->SetCell(kFxs, COL_SWITCHING, -1, u"<-> 0");
  // A release is the active bit going from set to clear, so a tick must see the lines active
  // first. Here the bit stands only in the state, and the dial tone gives the signal cell a text
  // that the release must remove.
  Event(kFxs, LINE_STATUS_DIAL_TONE, LINE_STATUS_DIAL_TONE | LINE_STATUS_ACTIVE);
  Event(kFxs + 1, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  Tick();
  Event(kFxs, LINE_STATUS_ACTIVE, 0);
  Event(kFxs + 1, LINE_STATUS_ACTIVE, 0);
  Tick();
  EXPECT_EQ(Cell(kFxs, COL_SWITCHING), "");
  EXPECT_EQ(Cell(kFxs, COL_SIGNAL), "");
  EXPECT_EQ(links->dwGetSource(kFxs), KORVET_NONE);
  EXPECT_EQ(links->dwGetSource(kFxo), KORVET_NONE);
  EXPECT_EQ(driver->dwGetLineConference(kFxs + 1), KORVET_NONE);
  EXPECT_TRUE(window->Saw(ID_SWITCHING_CLOSED, kFxs));
  EXPECT_TRUE(window->Saw(ID_SWITCHING_CLOSED, kFxo));
  EXPECT_TRUE(window->Saw(ID_CONFERENCE_CLOSED, kFxs + 1));
  EXPECT_TRUE(window->Saw(ID_LINE_STATE_CHANGED, 0));
}

TEST_F(PollTest, OnHookClearsTheRowAndDialDoneIsKept) {
  CTQuillMBoard* board = driver->lpGetBoard(0);
  // LINE_STATUS_DIAL_DONE is among the events but not in the state. The board still remembers it,
  // as blIsDialDone shows after the tick.
  Event(kFxs, LINE_STATUS_CONNECTED | LINE_STATUS_DTMF_DIGITS | LINE_STATUS_VOX | LINE_STATUS_DIAL_DONE,
        LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE | LINE_STATUS_DTMF_DIGITS | LINE_STATUS_VOX,
        [](TLineStatus& s) { std::strcpy(s.szDtmfDigits, "55"); });
  Tick();
  EXPECT_EQ(Cell(kFxs, COL_DTMF), "55");
  EXPECT_EQ(Image(kFxs, COL_VOX), 9);
  EXPECT_TRUE(board->blIsDialDone(kFxs));
  EXPECT_TRUE(board->blIsLineActive(kFxs));
  // Only the connected bit changes, and the line stays active. DTMF and VOX have no event of their
  // own, so going on hook alone must empty their cells.
  Event(kFxs, LINE_STATUS_CONNECTED, LINE_STATUS_ACTIVE);
  Tick();
  EXPECT_EQ(Cell(kFxs, COL_DTMF), "");
  EXPECT_EQ(Image(kFxs, COL_VOX), -1);
  EXPECT_EQ(Image(kFxs, COL_HOOK), -1);
}

// A row's changes of one tick land in the order the poll makes them: what comes after a
// cleared row shows, and the level bar is drawn with the rest.
TEST_F(PollTest, ChangesOfOneTickLandInTheirOrder) {
  Event(kFxs, LINE_STATUS_CONNECTED | LINE_STATUS_DTMF_DIGITS, LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE |
        LINE_STATUS_DTMF_DIGITS, [](TLineStatus& s) { std::strcpy(s.szDtmfDigits, "55"); });
  Tick();
  Event(kFxs, LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE | LINE_STATUS_DIAL_TONE | LINE_STATUS_DTMF_DIGITS |
        LINE_STATUS_LEVEL, LINE_STATUS_DIAL_TONE | LINE_STATUS_DTMF_DIGITS,
        [](TLineStatus& s) {
          std::strcpy(s.szDtmfDigits, "77");
          s.dwEventParam = 6;
        });
  Tick();
  EXPECT_EQ(Image(kFxs, COL_HOOK), -1);
  EXPECT_EQ(Cell(kFxs, COL_SIGNAL), "DialTone");
  EXPECT_EQ(Cell(kFxs, COL_DTMF), "77");
  EXPECT_EQ(window->lpGetListView()->iGetSubItemLevel(static_cast<int>(kFxs), COL_LEVEL), 6);
}

TEST_F(PollTest, HangUpOfAnIncomingE1CallIsNoAnswer) {
  CTQuillMBoard* board = driver->lpGetBoard(1);
  Event(kE1, LINE_STATUS_INCOMING_CALL, LINE_STATUS_INCOMING_CALL);
  Tick();
  // The board learns of the call from the polled block, so the tick has to come before any hook
  // request.
  ASSERT_TRUE(board->blIsIncomingCall(0));
  fake->ClearRequests();
  EXPECT_EQ(board->dwSetHook(0, 0), 0u);
  EXPECT_EQ(board->dwSetHookEx(0, 0, 17), 0u);
  EXPECT_EQ(fake->Count(IOCTL_E1_ANSWER), 0u);
  ASSERT_EQ(fake->Count(IOCTL_SET_HOOK), 2u);
  // Index 1 is the second hook request; the third argument of dwSetHookEx travels in its word 3.
  EXPECT_EQ(fake->Requests(IOCTL_SET_HOOK)[1].Word(3), 17u);
  EXPECT_EQ(board->dwSetHook(0, 1), 0u);
  EXPECT_EQ(fake->Count(IOCTL_E1_ANSWER), 1u);
  // Still 2: on an incoming call, hook state 1 sends the answer in place of a hook request, while
  // state 0 sends the hook request alone.
  EXPECT_EQ(fake->Count(IOCTL_SET_HOOK), 2u);
}

TEST_F(PollTest, EveryTenthTickShowsTheDspLoads) {
  // The poll thread may have ticked before the set-up stopped it: find the tick that
  // shows the loads first, then count ten from there.
  fake->SetTmsLoad(0, {1200, 300});
  // Ten ticks are enough wherever the count stood. Stopping at the first ID_DSP_LOAD puts the test
  // right after a showing, so the next one is exactly ten ticks away.
  for (int i = 0; i < 10 && !window->Saw(ID_DSP_LOAD, 0); ++i) Tick();
  ASSERT_TRUE(window->Saw(ID_DSP_LOAD, 0));
  EXPECT_EQ(Part(2), "D0: 1200 300 ");
  EXPECT_EQ(Part(3), "D1: ");
  // Without this the EXPECT_FALSE below would find the command of the first showing.
  window->commands.clear();
  fake->SetTmsLoad(0, {500});
  // The fake reports 500 already, yet the panel must keep the old loads for nine ticks; the tenth
  // brings the new one.
  for (int i = 0; i < 9; ++i) Tick();
  EXPECT_FALSE(window->Saw(ID_DSP_LOAD, 0));
  EXPECT_EQ(Part(2), "D0: 1200 300 ");
  Tick();
  EXPECT_TRUE(window->Saw(ID_DSP_LOAD, 0));
  EXPECT_EQ(Part(2), "D0: 500 ");
}

TEST_F(PollTest, FailedStatusReadWritesTheErrorLogAndADriverErrorEndsThePolling) {
  fake->Fail(IOCTL_GET_LINE_STATUS, ERROR_GEN_FAILURE);
  fake->dwDriverError = 0xE0000001;
  // The first poll returns the error of the failed read itself and writes the log. The driver
  // error takes over from the next poll.
  EXPECT_EQ(driver->lpGetBoard(0)->dwPoll(), DWORD(ERROR_GEN_FAILURE));
  ASSERT_TRUE(std::filesystem::exists(dir / "GlobalError.log"));
  // A code of 0 lifts the failure, so a status read would succeed now. The count of 0 below shows
  // that board 0 no longer sends one.
  fake->Fail(IOCTL_GET_LINE_STATUS, 0);
  fake->ClearRequests();
  EXPECT_EQ(driver->lpGetBoard(0)->dwPoll(), 0xE0000001u);
  EXPECT_EQ(fake->Count(IOCTL_GET_LINE_STATUS), 0u);
  // The end of polling holds for board 0 alone; the single request counted below is this board's.
  EXPECT_EQ(driver->lpGetBoard(1)->dwPoll(), 0u);
  EXPECT_EQ(fake->Count(IOCTL_GET_LINE_STATUS), 1u);
}

// A status read that keeps failing goes to the error log once, and its repeats as one
// line when it changes or ends; meanwhile the status bar tells that the driver does not answer.
TEST_F(PollTest, ARepeatedFailureIsLoggedOnceAndCountedWhenItChangesOrEnds) {
  auto log = [this] {
    std::ifstream file(dir / "GlobalError.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  CTQuillMBoard* board = driver->lpGetBoard(0);
  fake->Fail(IOCTL_GET_LINE_STATUS, ERROR_DEVICE_REMOVED);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(board->dwPoll(), DWORD(ERROR_DEVICE_REMOVED));
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(Part(2), "D0: драйвер не отвечает (ошибка 1617)");
  const std::string once = log();
  EXPECT_NE(once.find("*** System Error: 1617\r\n"), std::string::npos);
  EXPECT_EQ(once.find("*** System Error: 1617\r\n"), once.rfind("*** System Error: 1617\r\n")) << once;

  fake->Fail(IOCTL_GET_LINE_STATUS, ERROR_GEN_FAILURE);
  EXPECT_EQ(board->dwPoll(), DWORD(ERROR_GEN_FAILURE));
  fake->Fail(IOCTL_GET_LINE_STATUS, 0);
  EXPECT_EQ(board->dwPoll(), 0u);
  ASSERT_TRUE(SWTest::RunPosted());
  const std::string after = log().substr(once.size());
  const size_t changed = after.find("*** System Error: 1617 repeated 4 more times, then it changed\r\n");
  const size_t next = after.find("*** System Error: 31\r\n");
  const size_t ended = after.find("*** System Error: 31 repeated 0 more times, then it ended\r\n");
  ASSERT_NE(changed, std::string::npos) << after;
  ASSERT_NE(next, std::string::npos) << after;
  ASSERT_NE(ended, std::string::npos) << after;
  EXPECT_LT(changed, next);
  EXPECT_LT(next, ended);
  EXPECT_EQ(Part(2).rfind("D0: ", 0), 0u);
  EXPECT_EQ(Part(2).find("драйвер"), std::string::npos) << "the loads are back";
}

TEST_F(PollTest, MenusFollowTheCurrentLineAndItsState) {
  SWMenu* menu = window->lpGetMenu();
  window->PostMessage(WM_COMMAND, ID_CURRENT_LINE, kFxs);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(Part(1), "Выбрана линия: 4");
  EXPECT_TRUE(menu->blIsItemEnabled(ID_FXS_HARD_PARAMS));
  EXPECT_FALSE(menu->blIsItemEnabled(ID_FXO_HARD_PARAMS));
  EXPECT_FALSE(menu->blIsItemEnabled(ID_PLAY_PARAMS));  // only while the line is active
  Event(kFxs, LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE, LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE);
  Tick();
  EXPECT_TRUE(menu->blIsItemEnabled(ID_PLAY_PARAMS));
  EXPECT_TRUE(menu->blIsItemEnabled(ID_CONFERENCE));
  // The listening line comes first and its source second: kFxo now hears kFxs.
  driver->lpGetLinkTable()->SetSource(kFxo, kFxs);  // a line listens to it: no conference
  driver->SetLineConference(kFxs, 2, 1);            // in a conference: no switching
  // The link and the conference were set without any command, so the menus need this message to
  // look at the line again.
  window->PostMessage(WM_COMMAND, ID_LINE_STATE_CHANGED, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_FALSE(menu->blIsItemEnabled(ID_CONFERENCE));
  EXPECT_FALSE(menu->blIsItemEnabled(ID_SWITCHING));
  window->PostMessage(WM_COMMAND, ID_CURRENT_LINE, kE1);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_FALSE(menu->blIsItemEnabled(ID_FXS_HARD_PARAMS));
  EXPECT_TRUE(menu->blIsItemEnabled(ID_CHANNEL_PARAMS));
  // The list's popup menu follows the current line as the main menu does.
  EXPECT_TRUE(window->lpGetListView()->lpGetPopupMenu()->blIsItemEnabled(ID_CONNECT));
  EXPECT_FALSE(window->lpGetListView()->lpGetPopupMenu()->blIsItemEnabled(ID_FXS_HARD_PARAMS));
}

}  // namespace
