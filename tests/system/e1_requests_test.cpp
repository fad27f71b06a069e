// The E1 requests of the machine's boards through the whole stack: the Win32 layer, the
// driver module and the simulated boards of the default machine.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <memory>

#include <qboard/board.h>
#include <quill/e1_records.h>
#include <quill/enums.h>
#include <quill/ioctl_codes.h>

#include "board_driver.h"
#include "quillhost/testhost.h"

namespace {

using system_test::Driver;

class E1Requests : public quillhost::HostTest {
 protected:
  E1Requests() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {}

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

  ULONG OpenBoard(size_t index) {
    qboard::Board& board = host_.host().boards()->GetBoard(index);
    TOpenBoardResult opened{};
    EXPECT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                            system_test::ReadImage(system_test::ImageNameFor(board.Desc().model)), &opened),
              STATUS_SUCCESS)
        << driver_->Debug().dwLoadTrace;
    return opened.dwBoardHandle;
  }

  std::unique_ptr<Driver> driver_;
};

// Read while the board opens, before the interrupt is connected.
TEST_F(E1Requests, TheHardwareInfoDescribesTheAtticsOrIsEmptyWithoutE1) {
  const ULONG mx = OpenBoard(0);
  const ULONG nx = OpenBoard(1);

  TE1HardwareInfo info{};
  system_test::Reply reply = driver_->Control(IOCTL_GET_E1_HARDWARE_INFO, &nx, sizeof nx, &info, sizeof info);
  ASSERT_EQ(reply.status, STATUS_SUCCESS);
  ASSERT_EQ(reply.bytes, sizeof info);
  EXPECT_EQ(info.dwAtticCount, 1u);
  EXPECT_EQ(info.dwAtticKind[0], ULONG(E1_ATTIC_KIND_TWO_TRUNKS));
  EXPECT_EQ(info.dwE1LineCount[0], 2u);

  reply = driver_->Control(IOCTL_GET_E1_HARDWARE_INFO, &mx, sizeof mx, &info, sizeof info);
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.bytes, 0u) << "a board without E1 answers no bytes";

  const ULONG closed = 15;
  reply = driver_->Control(IOCTL_GET_E1_HARDWARE_INFO, &closed, sizeof closed, &info, sizeof info);
  EXPECT_NE(reply.status, STATUS_SUCCESS);
}

}  // namespace
