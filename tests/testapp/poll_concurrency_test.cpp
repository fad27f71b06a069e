// The poll thread and the GUI thread at once: line events arrive while the GUI
// thread refreshes menus, edits line records and links, detaches and refills
// the lines list; closing stops the poll thread.
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "window_fixture.h"

namespace {

using PollConcurrency = WindowTest;

TEST_F(PollConcurrency, PollAndGuiShareBoardsListAndTables) {
  Configure({0, 1});
  Open();
  CTDriver* driver = window->lpGetDriver();
  ASSERT_TRUE(driver->blIsPolling());
  // Shared by the two threads, hence atomic: the GUI thread sets it and the event thread reads it
  // on each turn.
  std::atomic<bool> stop{false};
  std::thread events([&] {
    DWORD n = 0;
    while (!stop) {
      DWORD line = n % 8;
      // The state flips after every eight events, so each line is idle in events 0 to 7, active in
      // 8 to 15, and so on.
      DWORD state = (n / 8) % 2 ? LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED | LINE_STATUS_DIAL_TONE : 0;
      fake->Event(0, line, LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED | LINE_STATUS_DIAL_TONE | LINE_STATUS_LEVEL,
                  state, [n](TLineStatus& s) { s.dwEventParam = n % 16; });
      fake->Event(1, n % 30, LINE_STATUS_INCOMING_CALL | LINE_STATUS_RELEASE, LINE_STATUS_INCOMING_CALL);
      ++n;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  CTQuillMBoard* board = driver->lpGetBoard(0);
  auto record = std::make_unique<TLineCfg>();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    DWORD line = static_cast<DWORD>(round % 8);
    board->GetLineConfig(line, record.get());
    record->dwAonMode = static_cast<DWORD>(round % 5);
    board->SetLineConfig(line, record.get());
    // The sources form a ring: each line takes the next one, and 7 wraps to 0.
    driver->lpGetLinkTable()->SetSource(line, (line + 1) % 8);
    driver->SetLineConference(line + 8, 1, 1);
    // The results are ignored; the calls matter because they read state while the poll thread may
    // be changing it.
    board->blIsLineActive(line);
    board->blIsVoiceReady(line);
    window->PostMessage(WM_COMMAND, ID_CURRENT_LINE, line);
    // True in rounds 25, 75, 125 and so on. The notices are posted as a pair, so an emptied list
    // is filled again.
    if (round % 50 == 25) {
      window->PostMessage(WM_COMMAND, ID_DEVICES_STOPPED, 0);
      window->PostMessage(WM_COMMAND, ID_DEVICES_STARTED, 0);
    }
    SWTest::RunPosted(50);
  }
  stop = true;
  // After the join no new events reach the fake while the list is checked and the window closes.
  events.join();
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 38u);
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
  size_t reads = fake->Count(IOCTL_GET_LINE_STATUS);
  // The reads show that the poll really ran; an unchanged count after 250 ms shows that it ended
  // with the window.
  EXPECT_GT(reads, 5u);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(fake->Count(IOCTL_GET_LINE_STATUS), reads);
  EXPECT_FALSE(fake->blInterruptStarted());
}

}  // namespace
