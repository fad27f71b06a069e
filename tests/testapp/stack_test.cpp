// Korvet on the machine: the driver client and the main window through the
// Win32 layer, the wire and the kernel to the QuillMX driver and the simulated
// default machine, all in this process.
#include <CTBoardErrorDialog.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <QApplication>
#include <QMainWindow>

#include <fstream>
#include <sstream>

#include <qboard/board.h>
#include <qboard/line_scenario.h>
#include <qk/dpc.h>

#include "quillhost/testhost.h"
#include "window_fixture.h"

namespace {

class KorvetStack : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::string error;
    ASSERT_TRUE(host_.Start({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}, &error))
        << error;
  }
  void TearDown() override {
    window.reset();
    SWTest::RunPosted();
    quillhost::ShutdownReport report = host_.Stop();
    EXPECT_TRUE(report.clean()) << report.violations << " verifier report(s)";
    WindowTest::TearDown();
  }
  // Both boards of the default machine used, each with the image of its model.
  void ConfigureDefaultMachine() {
    Configure({0, 1});
    auto board = std::make_unique<TBoardCfg>();
    const char16_t* images[] = {QUILL_IMAGE_DIR u"/QuillMX_EDSS1.bin", QUILL_IMAGE_DIR u"/QuillNX_EDSS1.bin"};
    for (DWORD i = 0; i < 2; ++i) {
      ASSERT_EQ(dwGetBoardConfigData(board.get(), i), 0u);
      CopyPath(board->szLoaderFile, images[i]);
      ASSERT_EQ(dwPutBoardConfigData(board.get(), i), 0u);
    }
  }
  // What stopped the devices' start: the failing method and its code.
  std::string StartFailure() {
    TDriverFailure failure = {};
    window->lpGetDriver()->GetLastFailure(&failure);
    std::string method;
    for (const WCHAR* p = failure.wszMethod; *p; ++p) method += static_cast<char>(*p);
    return method + " failed with " + std::to_string(failure.dwError);
  }
  qboard::Board& MachineBoard(size_t index) { return host_.host().boards()->GetBoard(index); }
  // The board's next ticks: what the far ends did reaches the driver's line records.
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) {
      host_.Advance(std::chrono::milliseconds(10));
      qk::DpcWaitIdle();
    }
  }
  // One poll of every board, as the poll thread makes it, and the list's update.
  void Poll() {
    CTDriver* driver = window->lpGetDriver();
    for (DWORD i = 0; i < driver->dwGetBoardCount(); ++i) {
      if (CTQuillMBoard* board = driver->lpGetBoard(i)) board->dwPoll();
    }
    ASSERT_TRUE(SWTest::RunPosted());
  }
  // The global line of the first line of that kind on the board.
  DWORD FirstLine(DWORD board, BYTE kind) {
    CTDriver* driver = window->lpGetDriver();
    for (DWORD line = 0; line < driver->dwGetLineCount(); ++line) {
      DWORD local = 0;
      CTQuillMBoard* owner = driver->lpGetBoardByLine(line, &local);
      if (owner == driver->lpGetBoard(board) && driver->dwGetLineKind(line) == kind) return line;
    }
    ADD_FAILURE() << "no line of kind " << int(kind);
    return 0;
  }
  quillhost::TestHost host_;
};

// The version request and the PCI board list, as the driver answers them now.
TEST_F(KorvetStack, DriverAnswersTheVersionAndTheBoardsOfTheDefaultMachine) {
  CTDriver driver;
  driver.dwOpen();
  ASSERT_EQ(driver.drvQMXGetVersion(), 0u);
  const TDriverVersion& version = driver.GetDriverVersion();
  EXPECT_EQ(version.dwMajor, 10u);
  EXPECT_EQ(version.dwMinor, 2u);
  EXPECT_EQ(version.dwBuild, 5u);
  EXPECT_EQ(version.dwRevision, 10u);
  DWORD count = 0;
  ASSERT_EQ(driver.drvQMXGetPciBoardAmount(&count), 0u);
  ASSERT_EQ(count, 2u);
  TPciBoardInfo info[2] = {};
  ASSERT_EQ(driver.dwDeviceIoControl(IOCTL_GET_PCI_BOARD_INFO, nullptr, 0, info, sizeof(info)), 0u);
  // Board index 0 is the QuillMX and 1 the QuillNX: Korvet.cfg's board records follow this order.
  EXPECT_EQ(info[0].dwBoardType, DWORD(BOARD_TYPE_QUILLMX));
  EXPECT_EQ(info[1].dwBoardType, DWORD(BOARD_TYPE_QUILLNX));
  for (const TPciBoardInfo& board : info) EXPECT_NE(board.dwPort2 ? board.dwPort2 : board.dwPort1, 0u);
}

// The rest of the board list (the direct I/O board information) and the main window on it.
TEST_F(KorvetStack, MainWindowOpensOnTheMachineAndClosesCleanly) {
  Configure({0, 1}, 0, 0);
  Open(nullptr);
  EXPECT_FALSE(window->blIsFatal());
  EXPECT_EQ(window->lpGetDriver()->dwGetBoardCount(), 2u);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
}

// Start-up with auto-start opens both boards of the default machine and lists every line.
TEST_F(KorvetStack, AutoStartOpensBothBoardsAndListsEveryLine) {
  ConfigureDefaultMachine();
  Open(nullptr);
  CTDriver* driver = window->lpGetDriver();
  ASSERT_TRUE(driver->blIsRunning()) << StartFailure();
  DWORD lines = 0;
  for (const qboard::BoardDesc& board : qboard::DefaultMachine().boards) lines += board.TotalLines();
  EXPECT_EQ(driver->dwGetLineCount(), lines);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), lines);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
}

// The exchange rings an FXO line: the first poll after the board reported it shows the call.
TEST_F(KorvetStack, AnIncomingCallShowsInTheLinesListAtTheNextPoll) {
  ConfigureDefaultMachine();
  Open(nullptr);
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning());
  window->lpGetDriver()->StopPollThread();  // the test makes the polls
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  DWORD local = 0;
  window->lpGetDriver()->lpGetBoardByLine(line, &local);
  Poll();
  EXPECT_EQ(Image(static_cast<int>(line), COL_SIGNAL), -1);

  ASSERT_TRUE(qboard::RingLine(MachineBoard(0), local).ok);
  int polls = 0;
  for (; polls < 10 && Image(static_cast<int>(line), COL_SIGNAL) != 4; ++polls) {
    Ticks(10);  // one poll period of the board's ticks
    Poll();
  }
  EXPECT_EQ(Image(static_cast<int>(line), COL_SIGNAL), 4) << "the ringing line's signal";
  EXPECT_LE(polls, 3) << "the board's ring filter (200 ms) and at most one poll period";
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
}

// A board that fails to open: the board error dialog tells why and nothing stays open.
TEST_F(KorvetStack, AFailedBoardOpenShowsTheBoardErrorDialogAndLeavesNothingOpen) {
  ConfigureDefaultMachine();
  MachineBoard(1).Inject([](qboard::BoardFaults& faults) { faults.firmware.receipts = qboard::ReceiptFault::Assertion; });
  std::vector<std::string> dialogs;
  SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD dwDialogId) {
    dialogs.push_back(std::to_string(dwDialogId));
    dialogs.push_back(SWTest::Text(hDialog, 0));
    dialogs.push_back(SWTest::Text(hDialog, IDC_BOARD_ERROR_CODE));
    dialogs.push_back(SWTest::Text(hDialog, IDC_BOARD_ERROR_DEBUG));
    SWTest::Click(hDialog, IDOK);
  });
  Open(nullptr);
  SWTest::SetModalDialogHandler({});

  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0], "240");
  EXPECT_EQ(dialogs[1], "Ошибка открытия платы");
  EXPECT_EQ(dialogs[2], "Код ошибки 1117. The request could not be performed because of an I/O device error.\r\n");
  EXPECT_NE(dialogs[3].find("dwLoadTrace=10120"), std::string::npos) << dialogs[3];
  EXPECT_NE(dialogs[3].find("Ошибка инициализации платы. Расширенный код ошибки в поле 'lpwPack[0]'. Плата 'упала' в "
                            "'ASSERT'. "),
            std::string::npos)
      << dialogs[3];
  CTDriver* driver = window->lpGetDriver();
  EXPECT_FALSE(driver->blIsRunning());
  EXPECT_EQ(driver->lpGetBoard(0), nullptr);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  const std::string status = host_.host().StatusText();
  EXPECT_EQ(status.find(", open as handle"), std::string::npos) << status;
  CloseWindow();
}

// Closing the program stops the poll, the interrupt and every board.
TEST_F(KorvetStack, ClosingStopsThePollTheInterruptAndTheBoards) {
  ConfigureDefaultMachine();
  Open(nullptr);
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning());
  std::string status = host_.host().StatusText();
  EXPECT_NE(status.find("interrupt owner"), std::string::npos) << status;
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
  EXPECT_EQ(window->lpGetDriver(), nullptr);
  status = host_.host().StatusText();
  EXPECT_EQ(status.find(", open as handle"), std::string::npos) << status;
  EXPECT_EQ(status.find("interrupt owner"), std::string::npos) << status;
}

// A board that halts: the next status read fails, "GlobalError.log" tells the board's state
// and that board's polling stops.
TEST_F(KorvetStack, AHaltedBoardWritesTheErrorLog) {
  ConfigureDefaultMachine();
  Open(nullptr);
  window->lpGetDriver()->StopPollThread();
  MachineBoard(0).Inject([](qboard::BoardFaults& faults) { faults.firmware.nextBlock = qboard::StreamFault::Halt; });
  Ticks(2);
  Poll();
  std::ifstream file(dir / "GlobalError.log", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().rfind("*** Error log for dwBoardHandle: ", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("*** Driver error: "), std::string::npos) << text.str();
  CloseWindow();
}

// The main window on the default machine with a call ringing, rendered to build/korvet-main.png.
TEST_F(KorvetStack, Screenshot) {
  ConfigureDefaultMachine();
  Open(nullptr);
  window->lpGetDriver()->StopPollThread();
  DWORD local = 0;
  window->lpGetDriver()->lpGetBoardByLine(FirstLine(0, LINE_KIND_FXO), &local);
  qboard::CallerIdInfo caller;
  caller.number = "4951234567";
  ASSERT_TRUE(qboard::RingLine(MachineBoard(0), local, caller).ok);
  Ticks(30);
  Poll();
  QMainWindow* main = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* candidate = qobject_cast<QMainWindow*>(widget); candidate && candidate->isVisible()) main = candidate;
  }
  ASSERT_NE(main, nullptr);
  main->resize(1000, 600);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(main->grab().save(KORVET_SCREENSHOT));
  CloseWindow();
}

}  // namespace
