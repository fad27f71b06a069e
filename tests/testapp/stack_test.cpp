// Korvet on the machine: the driver client and the main window through the
// Win32 layer, the wire and the kernel to the QuillMX driver and the simulated
// default machine, all in this process.
#include <CTDriver.h>
#include <CTQuillMBoard.h>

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
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
}

// Start-up with auto-start opens both boards of the default machine and lists every line.
TEST_F(KorvetStack, AutoStartOpensBothBoardsAndListsEveryLine) {
  ConfigureDefaultMachine();
  Open(nullptr);
  CTDriver* driver = window->lpGetDriver();
  ASSERT_TRUE(driver->blIsRunning());
  DWORD lines = 0;
  for (const qboard::BoardDesc& board : qboard::DefaultMachine().boards) lines += board.TotalLines();
  EXPECT_EQ(driver->dwGetLineCount(), lines);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), lines);
  EXPECT_TRUE(boxes.empty());
  CloseWindow();
}

}  // namespace
