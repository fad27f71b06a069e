// Korvet on the machine: the whole stack (kernel, QuillMX module, the simulated
// default machine) in the test process, and the main window on it.
#pragma once

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <qboard/board.h>
#include <qboard/line_scenario.h>
#include <qk/dpc.h>

#include "quillhost/testhost.h"
#include "window_fixture.h"

class KorvetStack : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::string error;
    ASSERT_TRUE(host_.Start({.driver = {.modulePath = QUILLMX_MODULE}, .machine = Machine()}, &error)) << error;
  }
  // The machine of the test: the default one unless a test needs another.
  virtual qboard::MachineDesc Machine() { return qboard::DefaultMachine(); }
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
