// The board manager on the machine: Start opens the boards of the default
// machine through the whole stack and shows their E1 nodes and pages; Stop
// closes every board and stops the interrupt; a failed start leaves nothing open.
#include <CTBoardProperties.h>
#include <CTDriverDebug.h>
#include <CTTabE1Sync.h>

#include <atomic>
#include <thread>

#include "board_manager_fixture.h"
#include "stack_fixture.h"

namespace {

// Combines the board manager helpers with the full stack. Whether a board is open or the interrupt
// is owned is read from the host's status text, so these checks do not rely on what CTDriver says
// about itself.
class BoardManagerStack : public BoardManagerFixture<KorvetStack> {
 protected:
  static std::string Row(SWListView* list, const std::string& label) {
    for (int row = 0; row < static_cast<int>(list->dwGetItemCount()); ++row) {
      WCHAR text[512] = {};
      list->iGetSubItemText(row, 0, text, 512);
      if (Utf8(text) != label) continue;
      list->iGetSubItemText(row, 1, text, 512);
      return Utf8(text);
    }
    return "<none>";
  }
  static std::string Utf8(const std::u16string& wide) {
    // UTF-8 needs at most three bytes for one UTF-16 unit, as a surrogate pair takes four bytes
    // for two units. The extra byte keeps the buffer non-empty for an empty text, and the resize
    // cuts it to what was written.
    std::string bytes(wide.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<size_t>(n));
    return bytes;
  }
  bool AnyBoardOpen() { return host_.host().StatusText().find(", open as handle") != std::string::npos; }
  bool InterruptOwned() { return host_.host().StatusText().find("interrupt owner") != std::string::npos; }
};

TEST_F(BoardManagerStack, StartAndStopTheDefaultMachineTwice) {
  ConfigureDefaultMachine();
  {
    TDriverCfg driver = {};
    ASSERT_EQ(dwGetDriverConfigData(&driver), 0u);
    // The record is read, changed and written back so that its other fields survive. This has to
    // come before Open, because the test needs a stopped driver for the Start button to act on.
    driver.dwAutoStart = 0;
    ASSERT_EQ(dwPutDriverConfigData(&driver), 0u);
  }
  Open(nullptr);
  ASSERT_FALSE(window->lpGetDriver()->blIsRunning());
  // The expected number of rows comes from the machine's own description, so a change to the
  // default boards does not break the test.
  DWORD lines = 0;
  for (const qboard::BoardDesc& board : qboard::DefaultMachine().boards) lines += board.TotalLines();
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    CTDriver* driver = manager.lpGetDriver();
    // The second round shows that Stop leaves the driver, the tree and the interrupt in a state
    // from which Start works again.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      SWTest::Click(hManager, IDC_BM_START);
      ASSERT_TRUE(SWTest::RunPosted());
      ASSERT_TRUE(driver->blIsRunning());
      EXPECT_TRUE(AnyBoardOpen());
      EXPECT_TRUE(InterruptOwned());
      EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), lines);
      // The reference points into an open board and Stop drops the boards, so it is taken anew in
      // each round and used only before Stop.
      const TE1HardwareInfo& e1 = driver->lpGetBoard(1)->GetE1HardwareInfo();
      ASSERT_GE(e1.dwAtticCount, 1u);
      // A path is a list of child indexes from the top: root 0, board 1, attic 0. A fourth index
      // picks an E1 line on that attic.
      EXPECT_EQ(ItemText(manager, Item(manager, {0, 1, 0})), "Мезонин E1 00");
      EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0, 1, 0})), int(e1.dwE1LineCount[0]));

      Select(manager, {0, 1});
      SWTest::SetPos(hManager, IDC_BM_TABS, 1);
      // The cast is unchecked, so the board node and its tab 1 must be selected first; any other
      // page here would be read as the wrong class.
      SWListView* list = static_cast<CTBoardProperties*>(manager.lpGetPage())->lpGetList();
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(Row(list, "Модель"), "Quill-NX (PCI)");
      EXPECT_EQ(Row(list, "Сигнализация E1"), "EDSS1");
      EXPECT_EQ(Row(list, "Интерфейсных линий"), std::to_string(driver->lpGetBoard(1)->dwGetLineCount()));
      Select(manager, {0, 1, 0, 0});
      EXPECT_EQ(Tabs(hManager), (std::vector<std::string>{"Настройки потока E1", "EDSS1"}));

      // The counters page reads the driver on its own thread while Stop comes.
      Select(manager, {0});
      SWTest::SetPos(hManager, IDC_BM_TABS, 1);
      ASSERT_NE(static_cast<CTDriverDebug*>(manager.lpGetPage())->lpGetList(), nullptr);
      SWTest::Click(hManager, IDC_BM_STOP);
      ASSERT_TRUE(SWTest::RunPosted());
      EXPECT_FALSE(driver->blIsRunning());
      EXPECT_FALSE(driver->blIsPolling());
      EXPECT_FALSE(AnyBoardOpen());
      EXPECT_FALSE(InterruptOwned());
      EXPECT_EQ(driver->lpGetBoard(1), nullptr);
      EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0, 1})), 0);
      EXPECT_EQ(Tabs(hManager), std::vector<std::string>{"Общие настройки"});
      EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
    }
  });
  EXPECT_TRUE(boxes.empty());
  CloseWindow();
}

TEST_F(BoardManagerStack, AFailedStartOnTheMachineLeavesNothingOpen) {
  ConfigureDefaultMachine();
  {
    TDriverCfg driver = {};
    ASSERT_EQ(dwGetDriverConfigData(&driver), 0u);
    driver.dwAutoStart = 0;
    ASSERT_EQ(dwPutDriverConfigData(&driver), 0u);
  }
  Open(nullptr);
  // The fault is set after the window opens and before the Start click, so it strikes during the
  // start. AnyBoardOpen looks at the whole machine, so a board opened ahead of the failing one
  // would be caught too.
  MachineBoard(1).Inject([](qboard::BoardFaults& faults) { faults.firmware.receipts = qboard::ReceiptFault::Assertion; });
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    EXPECT_EQ(errorDialogs, 1);
    EXPECT_FALSE(manager.lpGetDriver()->blIsRunning());
    EXPECT_FALSE(AnyBoardOpen());
    EXPECT_FALSE(InterruptOwned());
    EXPECT_TRUE(SWTest::IsEnabled(hManager, IDC_BM_START));
    EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0, 1})), 0);
  });
  EXPECT_TRUE(boxes.empty());
  CloseWindow();
}

// The E1 line pages on the QuillNX's trunk: the driver takes each setting, and the line restarts.
TEST_F(BoardManagerStack, TheE1PagesSetUpAndRestartTheTrunk) {
  ConfigureDefaultMachine();
  {
    TDriverCfg driver = {};
    ASSERT_EQ(dwGetDriverConfigData(&driver), 0u);
    driver.dwAutoStart = 0;
    ASSERT_EQ(dwPutDriverConfigData(&driver), 0u);
  }
  Open(nullptr);
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    ASSERT_TRUE(SWTest::RunPosted());
    ASSERT_TRUE(manager.lpGetDriver()->blIsRunning());
    Select(manager, {0, 1, 0, 0});
    auto* page = static_cast<CTTabE1Sync*>(manager.lpGetPage());
    ASSERT_NE(page->lpGetStatusList(), nullptr);
    EXPECT_TRUE(SWTest::IsEnabled(page->hGetWnd(), IDC_E1_STATUS));
    // This refers to the manager's own copy of the board record, so each click on the page shows
    // here at once. The saved record is read separately at the end, after the manager has closed.
    TE1LineCfg& line = manager.lpGetBoardCfg(1)->E1Line[0];
    SWSetupListView* list = page->lpGetSetupList();
    list->Click(IDC_AMI);
    EXPECT_EQ(line.dwLineCode, 1u);
    list->Click(IDC_LENGTH_SHORT);
    EXPECT_EQ(line.dwLineLength, 2u);
    list->Click(IDC_FIRST_TIME_SLOT + 3);
    // The mask starts with its low 30 bits set. Clicking slot 3 clears bit 3, which gives
    // 0x3FFFFFF7.
    EXPECT_EQ(line.dwTimeSlotMask, 0x3FFFFFFFu & ~(1u << 3));

    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    // The tab change puts another page in place, so the window handle is taken after it and not
    // before.
    HWND hEdss1 = manager.lpGetPage()->hGetWnd();
    SWTest::Click(hEdss1, IDC_T302_UPDOWN);
    EXPECT_EQ(line.dwT302, 16u);
    // The board's ticks go on while the page waits for the restart's answer.
    std::atomic<bool> waiting{true};
    std::thread ticker([&] {
      while (waiting) {
        // Each step adds 10 ms of the host's time and lets the deferred calls finish before the
        // next one. The short real sleep leaves the waiting page time to run.
        host_.Advance(std::chrono::milliseconds(10));
        qk::DpcWaitIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    SWTest::Click(hEdss1, IDC_E1_RESTART);
    waiting = false;
    ticker.join();
    EXPECT_FALSE(SWTest::IsChecked(hEdss1, IDC_E1_RESTART));
    Select(manager, {0});
  });
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].caption + ": " + boxes[0].text);
  auto board = std::make_unique<TBoardCfg>();
  // Read back from the saved configuration once the dialog is gone, which proves that the page's
  // change outlived the manager's copy.
  ASSERT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
  EXPECT_EQ(board->E1Line[0].dwLineCode, 1u);
  CloseWindow();
}

}  // namespace
