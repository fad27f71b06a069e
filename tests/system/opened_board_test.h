// Tests on the default simulated machine through a program's Win32 handle on the driver
// module: DriverHostTest opens the handle; OpenedBoardTest also opens the QuillMX board
// and starts its interrupt, with the line requests and status reads the line tests share.
#pragma once

#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <qboard/board.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>

#include "board_driver.h"
#include "quillhost/testhost.h"

namespace system_test {

class DriverHostTest : public quillhost::HostTest {
 protected:
  DriverHostTest() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {}

  void SetUp() override {
    HostTest::SetUp();
    if (HasFatalFailure()) return;
    driver_ = std::make_unique<Driver>();
    ASSERT_TRUE(driver_->ok());
  }
  void TearDown() override {
    driver_.reset();
    HostTest::TearDown();
  }

  std::unique_ptr<Driver> driver_;
};

class OpenedBoardTest : public DriverHostTest {
 protected:
  void SetUp() override {
    DriverHostTest::SetUp();
    if (HasFatalFailure()) return;
    qboard::Board& board = Board();
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase), ReadImage(ImageNameFor(board.Desc().model)),
                            &opened_),
              STATUS_SUCCESS)
        << driver_->Debug().dwLoadTrace;
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  }

  qboard::Board& Board() { return host_.host().boards()->GetBoard(0); }
  void Ticks(int count) { RunTicks(host_, count); }
  // The first line of the kind; the line count when the board has none.
  ULONG FirstLineOf(BYTE kind) const {
    ULONG line = 0;
    while (line < opened_.dwLineCount && opened_.bLineKind[line] != kind) ++line;
    return line;
  }

  NTSTATUS LineRequest(DWORD code, ULONG line, std::vector<ULONG> values) {
    TLineParams params{};
    params.dwBoardHandle = opened_.dwBoardHandle;
    params.dwLine = line;
    for (size_t i = 0; i < values.size(); ++i) params.dwValue[i] = values[i];
    return driver_->Control(code, &params, LINE_PARAMS_SIZE(static_cast<ULONG>(values.size())), nullptr, 0).status;
  }
  // Seizes the line and waits until its call is active.
  void Seize(ULONG line) {
    ASSERT_EQ(LineRequest(IOCTL_SET_HOOK, line, {1}), STATUS_SUCCESS);
    for (int tick = 0; tick < 100 && (ReadStatus(line).dwState & LINE_STATUS_ACTIVE) == 0; ++tick) Ticks(1);
    ASSERT_NE(ReadStatus(line).dwState & LINE_STATUS_ACTIVE, 0u);
    Ticks(2);  // the commands of the session's start reach the board
  }
  // The line's status block; the read clears the events it reports.
  TLineStatus ReadStatus(ULONG line) {
    TLineParams params{};
    params.dwBoardHandle = opened_.dwBoardHandle;
    params.dwLine = line;
    params.dwValue[0] = 1;
    TLineStatus status{};
    const Reply reply = driver_->Control(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), &status, sizeof status);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.bytes, sizeof status);
    return status;
  }

  TOpenBoardResult opened_{};
};

}  // namespace system_test
