// Direct I/O through the whole stack: a program lists the machine's boards, opens the QuillMX
// without loading it and reaches its bridge registers and its DSP's host port by raw frame
// offsets; the simulated board answers as the hardware does.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qboard/board.h>
#include <qboard/mx_host_port.h>
#include <qboard/plx_bridge.h>
#include <quill/direct_io_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "../quillhost/spawn.h"
#include "board_driver.h"
#include "opened_board_test.h"
#include "pnp_requests.h"

namespace {

using system_test::Driver;

constexpr size_t kMxBoard = 0;
constexpr ULONG kBridgeFrame = 0;    // frame 0: the bridge's registers
constexpr ULONG kHostPortFrame = 1;  // frame 1: the DSP's host port
constexpr ULONG kHpia = 4;
constexpr ULONG kHpidIncrement = 8;
constexpr uint32_t kDspAddress = 0x80001000;  // SDRAM of the C6713

struct Access {
  NTSTATUS status;
  TDirectIoResult result;
};

class DirectIo : public system_test::DriverHostTest {
 protected:
  qboard::Board& Board(size_t index = kMxBoard) { return host_.host().boards()->GetBoard(index); }
  ULONG PortBase() { return static_cast<ULONG>(Board().Placement().portBase); }
  ULONG MemoryBase() { return static_cast<ULONG>(Board().Placement().memoryBase); }

  NTSTATUS OpenDirect(ULONG base, ULONG* handle) {
    const TDirectOpenParams params{base, 0};
    *handle = 0xFFFF;
    return driver_->Control(IOCTL_DIRECT_OPEN_BOARD, &params, sizeof(params), handle, sizeof(*handle)).status;
  }
  NTSTATUS CloseDirect(ULONG handle) {
    return driver_->Control(IOCTL_DIRECT_CLOSE_BOARD, &handle, sizeof(handle), nullptr, 0).status;
  }

  Access Run(DWORD code, ULONG ioType, ULONG mode, ULONG frame, ULONG offset, void* buffer, ULONG size,
             ULONG handle = 0) {
    TDirectIoRequest64 request{ioType, mode, handle, frame, offset, reinterpret_cast<ULONG64>(buffer), size};
    Access access{};
    access.status = driver_->Control(code, &request, sizeof(request), &access.result, sizeof(access.result)).status;
    return access;
  }
  // Points the host port at a DSP address (a 32-bit store to HPIA).
  void SetHpia(uint32_t address) {
    ASSERT_EQ(Run(IOCTL_DIRECT_WRITE_MEMORY, DIRECT_IO_DWORD, 0, kHostPortFrame, kHpia, &address, 4).status,
              STATUS_SUCCESS);
  }

};

uint32_t DspWord(qboard::Board& board, uint32_t address) {
  const std::vector<uint8_t> bytes = board.ReadDsp(address, 4);
  uint32_t word = 0;
  std::memcpy(&word, bytes.data(), sizeof word);
  return word;
}

// The listing names each started board's frames; a direct open takes any of the four as
// the board's base, once.
TEST_F(DirectIo, BoardsAreListedAndOpenedByAnyFrameBase) {
  TDirectPciBoardInfo info[2] = {};
  const system_test::Reply listed =
      driver_->Control(IOCTL_DIRECT_GET_PCI_BOARD_INFO, nullptr, 0, info, sizeof(info));
  ASSERT_EQ(listed.status, STATUS_SUCCESS);
  ASSERT_EQ(listed.bytes, sizeof(info));
  EXPECT_EQ(info[0].dwPort1Address, PortBase());
  EXPECT_EQ(info[0].dwPort1Size, qboard::PlxBridge::kFrameSize);
  EXPECT_EQ(info[0].dwMem2Size, qboard::MxHostPort::kFrameSize);

  const ULONG bases[] = {info[0].dwPort1Address, info[0].dwPort2Address, info[0].dwMem1Address,
                         info[0].dwMem2Address};
  for (ULONG base : bases) {
    SCOPED_TRACE(base);
    ULONG handle;
    ASSERT_EQ(OpenDirect(base, &handle), STATUS_SUCCESS);
    EXPECT_EQ(handle, 0u);
    ULONG again;
    EXPECT_EQ(OpenDirect(base, &again), STATUS_DEVICE_BUSY);
    EXPECT_EQ(driver_->Close(handle), STATUS_ILLEGAL_FUNCTION) << "the board close leaves direct I/O alone";
    TOpenBoardResult opened{};
    EXPECT_EQ(driver_->Open(PortBase(), system_test::ReadImage("QuillMX_EDSS1.bin"), &opened), STATUS_DEVICE_BUSY);
    EXPECT_EQ(driver_->Debug().dwLoadTrace, 10005u);
    EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
  }
  ULONG handle;
  EXPECT_EQ(OpenDirect(0, &handle), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(OpenDirect(0x1234, &handle), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(CloseDirect(0), STATUS_INVALID_HANDLE) << "closed already";
}

// The bridge answers the same registers through its port and its memory frame, and the
// DSP's memory is written, read, filled, compared and checked through the host port.
TEST_F(DirectIo, PortsAndMemoryAreReachedByFrameOffsets) {
  ULONG handle;
  ASSERT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS);
  uint32_t chip = 0;
  Access access = Run(IOCTL_DIRECT_READ_PORT, DIRECT_IO_DWORD, 1, kBridgeFrame, 0, &chip, 4);
  ASSERT_EQ(access.status, STATUS_SUCCESS);
  EXPECT_EQ(chip, qboard::PlxBridge::kChipId);
  EXPECT_EQ(access.result.dwResult, 0u);
  chip = 0;
  ASSERT_EQ(Run(IOCTL_DIRECT_READ_MEMORY, DIRECT_IO_DWORD, 0, kBridgeFrame, 0, &chip, 4).status, STATUS_SUCCESS);
  EXPECT_EQ(chip, qboard::PlxBridge::kChipId);
  uint16_t half = 0;
  ASSERT_EQ(Run(IOCTL_DIRECT_READ_PORT, DIRECT_IO_WORD, 1, kBridgeFrame, 2, &half, 2).status, STATUS_SUCCESS);
  EXPECT_EQ(half, qboard::PlxBridge::kChipId >> 16);

  // Three words through the auto-incrementing data register (one fixed address).
  uint32_t words[3] = {0x11111111, 0x22222222, 0x33333333};
  SetHpia(kDspAddress);
  ASSERT_EQ(Run(IOCTL_DIRECT_WRITE_MEMORY, DIRECT_IO_DWORD, 3, kHostPortFrame, kHpidIncrement, words, 12).status,
            STATUS_SUCCESS);
  EXPECT_EQ(DspWord(Board(), kDspAddress), 0x11111111u);
  EXPECT_EQ(DspWord(Board(), kDspAddress + 8), 0x33333333u);
  uint32_t back[3] = {};
  SetHpia(kDspAddress);
  ASSERT_EQ(Run(IOCTL_DIRECT_READ_MEMORY, DIRECT_IO_DWORD, 3, kHostPortFrame, kHpidIncrement, back, 12).status,
            STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(back, words, sizeof words), 0);
  SetHpia(kDspAddress);
  EXPECT_EQ(Run(IOCTL_DIRECT_COMPARE_MEMORY, DIRECT_IO_DWORD, 3, kHostPortFrame, kHpidIncrement, words, 12)
                .result.dwResult,
            0u);
  words[2] = 0;
  SetHpia(kDspAddress);
  EXPECT_NE(Run(IOCTL_DIRECT_COMPARE_MEMORY, DIRECT_IO_DWORD, 3, kHostPortFrame, kHpidIncrement, words, 12)
                .result.dwResult,
            0u);

  // A fill takes the buffer's first element; a check compares with it.
  uint32_t pattern = 0xA5A5F00D;
  SetHpia(kDspAddress);
  ASSERT_EQ(Run(IOCTL_DIRECT_WRITE_MEMORY, DIRECT_IO_DWORD, 4, kHostPortFrame, kHpidIncrement, &pattern, 16).status,
            STATUS_SUCCESS);
  EXPECT_EQ(DspWord(Board(), kDspAddress + 12), pattern);
  SetHpia(kDspAddress);
  EXPECT_EQ(Run(IOCTL_DIRECT_COMPARE_MEMORY, DIRECT_IO_DWORD, 4, kHostPortFrame, kHpidIncrement, &pattern, 16)
                .result.dwResult,
            0u);
  SetHpia(kDspAddress);
  EXPECT_NE(Run(IOCTL_DIRECT_COMPARE_MEMORY, DIRECT_IO_DWORD, 4, kHostPortFrame, kHpidIncrement, &pattern, 20)
                .result.dwResult,
            0u)
      << "the fifth word was never filled";

  // The same port through the host port's I/O frame.
  uint32_t address = kDspAddress + 4;
  ASSERT_EQ(Run(IOCTL_DIRECT_WRITE_PORT, DIRECT_IO_DWORD, 1, kHostPortFrame, kHpia, &address, 4).status,
            STATUS_SUCCESS);
  uint32_t word = 0;
  ASSERT_EQ(Run(IOCTL_DIRECT_READ_PORT, DIRECT_IO_DWORD, 1, kHostPortFrame, kHpidIncrement, &word, 4).status,
            STATUS_SUCCESS);
  EXPECT_EQ(word, pattern);
  address = kDspAddress + 4;
  ASSERT_EQ(Run(IOCTL_DIRECT_WRITE_PORT, DIRECT_IO_DWORD, 1, kHostPortFrame, kHpia, &address, 4).status,
            STATUS_SUCCESS);
  EXPECT_EQ(Run(IOCTL_DIRECT_COMPARE_PORT, DIRECT_IO_DWORD, 2, kHostPortFrame, kHpidIncrement, &pattern, 12)
                .result.dwResult,
            0u);
  EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
}

// Every access stays inside its frame: a request whose span would leave the frame, whose
// parameters are out of range or whose buffer is not the caller's is refused, and the board
// is left untouched.
TEST_F(DirectIo, RequestsThatLeaveTheFrameOrTheRulesAreRefused) {
  ULONG handle;
  ASSERT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS);
  std::vector<uint8_t> buffer(256, 0);
  struct Case {
    const char* what;
    DWORD code;
    ULONG ioType, mode, frame, offset, size;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"memory read ending at the frame's end", IOCTL_DIRECT_READ_MEMORY, 2, 0, 0, 124, 4, STATUS_SUCCESS},
      {"memory read running past the frame", IOCTL_DIRECT_READ_MEMORY, 2, 0, 0, 120, 16, STATUS_INVALID_PARAMETER},
      {"memory fill running past the frame", IOCTL_DIRECT_WRITE_MEMORY, 0, 2, 1, 0, 33, STATUS_INVALID_PARAMETER},
      {"memory compare running past the frame", IOCTL_DIRECT_COMPARE_MEMORY, 0, 1, 0, 1, 128,
       STATUS_INVALID_PARAMETER},
      {"offset at the frame's size", IOCTL_DIRECT_READ_MEMORY, 0, 0, 0, 128, 1, STATUS_INVALID_PARAMETER},
      {"fixed-address element fits", IOCTL_DIRECT_READ_MEMORY, 2, 3, 1, 28, 64, STATUS_SUCCESS},
      {"fixed-address element past the frame", IOCTL_DIRECT_READ_MEMORY, 2, 3, 1, 30, 4, STATUS_INVALID_PARAMETER},
      {"port element past the frame", IOCTL_DIRECT_READ_PORT, 2, 1, 1, 29, 4, STATUS_INVALID_PARAMETER},
      {"port word pair past the frame", IOCTL_DIRECT_COMPARE_PORT, 3, 1, 1, 30, 4, STATUS_INVALID_PARAMETER},
      {"port word pair with mode 0", IOCTL_DIRECT_WRITE_PORT, 3, 0, 0, 0, 4, STATUS_ILLEGAL_FUNCTION},
      {"port read of word pairs with mode 0", IOCTL_DIRECT_READ_PORT, 3, 0, 0, 0, 4, STATUS_ILLEGAL_FUNCTION},
      {"port write mode 3", IOCTL_DIRECT_WRITE_PORT, 0, 3, 0, 0, 4, STATUS_INVALID_PARAMETER},
      {"memory word pairs", IOCTL_DIRECT_READ_MEMORY, 3, 0, 0, 0, 4, STATUS_INVALID_PARAMETER},
      {"memory write mode 5", IOCTL_DIRECT_WRITE_MEMORY, 0, 5, 0, 0, 4, STATUS_INVALID_PARAMETER},
      {"memory compare mode 0", IOCTL_DIRECT_COMPARE_MEMORY, 0, 0, 0, 0, 4, STATUS_INVALID_PARAMETER},
      {"size 0", IOCTL_DIRECT_READ_PORT, 0, 0, 0, 0, 0, STATUS_INVALID_PARAMETER},
      {"port read of more than 64 KB", IOCTL_DIRECT_READ_PORT, 2, 1, 1, 0, 0x10004, STATUS_INVALID_PARAMETER},
      {"port fill of more than 64 KB", IOCTL_DIRECT_WRITE_PORT, 2, 2, 1, 0, 0x10004, STATUS_INVALID_PARAMETER},
      {"fixed-address write of more than 64 KB", IOCTL_DIRECT_WRITE_MEMORY, 2, 3, 1, 28, 0x10004,
       STATUS_INVALID_PARAMETER},
      {"fixed-address check of 4 GB", IOCTL_DIRECT_COMPARE_MEMORY, 2, 4, 1, 28, 0xFFFFFFFC, STATUS_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.code, c.ioType, c.mode, c.frame, c.offset, buffer.data(), c.size).status, c.status);
  }
  EXPECT_EQ(Run(IOCTL_DIRECT_READ_PORT, 2, 0, 0, 0, reinterpret_cast<void*>(0x10), 4).status, STATUS_NOT_MAPPED_DATA);
  EXPECT_EQ(Run(IOCTL_DIRECT_READ_PORT, 2, 0, 0, 0, buffer.data(), 4, 7).status, STATUS_INVALID_HANDLE);
  EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
  EXPECT_EQ(Run(IOCTL_DIRECT_READ_PORT, 2, 0, 0, 0, buffer.data(), 4).status, STATUS_INVALID_HANDLE);
}

// With the interrupt connected through another board, an access to a board in direct I/O
// leaves that board's PCI interrupt off, as it was.
TEST_F(DirectIo, AnAccessLeavesTheBoardsInterruptAsItWas) {
  TOpenBoardResult opened{};
  qboard::Board& nx = Board(1);
  ASSERT_EQ(driver_->Open(static_cast<ULONG>(nx.Placement().portBase),
                          system_test::ReadImage(system_test::ImageNameFor(nx.Desc().model)), &opened),
            STATUS_SUCCESS);
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  ULONG handle;
  ASSERT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS);
  constexpr uint16_t kPciEnable = 0x0040;
  ASSERT_EQ(Board().Status().intCsr & kPciEnable, 0);
  uint32_t chip = 0;
  ASSERT_EQ(Run(IOCTL_DIRECT_READ_PORT, DIRECT_IO_DWORD, 1, kBridgeFrame, 0, &chip, 4, handle).status, STATUS_SUCCESS);
  EXPECT_EQ(chip, qboard::PlxBridge::kChipId);
  EXPECT_EQ(Board().Status().intCsr & kPciEnable, 0) << "the access turned on a board's interrupt that was off";
  const uint32_t irqs = driver_->Debug().dwIrqCount;
  system_test::RunTicks(host_, 5);
  EXPECT_GT(driver_->Debug().dwIrqCount, irqs) << "the owner's interrupt runs on";
  EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
}

// A running board opened for direct I/O keeps running and refuses raw access; when its last
// program closes it, the direct I/O user keeps the slot, frames and all.
TEST_F(DirectIo, RunningBoardsKeepRunningAndPassToDirectIoOnClose) {
  TOpenBoardResult opened{};
  ASSERT_EQ(driver_->Open(PortBase(), system_test::ReadImage("QuillMX_EDSS1.bin"), &opened), STATUS_SUCCESS);
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  ULONG handle;
  ASSERT_EQ(OpenDirect(MemoryBase(), &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, opened.dwBoardHandle);
  uint32_t chip = 0;
  EXPECT_EQ(Run(IOCTL_DIRECT_READ_MEMORY, 2, 0, kBridgeFrame, 0, &chip, 4, handle).status, STATUS_ILLEGAL_FUNCTION);
  EXPECT_EQ(Run(IOCTL_DIRECT_COMPARE_MEMORY, 2, 1, kBridgeFrame, 0, &chip, 4, handle).status,
            STATUS_ILLEGAL_FUNCTION);

  // Leaving direct I/O leaves the board running: its lines still answer.
  EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
  const uint32_t irqs = driver_->Debug().dwIrqCount;
  system_test::RunTicks(host_, 5);
  EXPECT_GT(driver_->Debug().dwIrqCount, irqs);
  TLineParams params{handle, 0, {1}};
  std::vector<uint8_t> status(opened.dwLineCount * sizeof(TLineStatus));
  EXPECT_EQ(driver_->Control(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), status.data(),
                             static_cast<DWORD>(status.size()))
                .status,
            STATUS_SUCCESS);

  ASSERT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS);
  EXPECT_EQ(driver_->Close(handle), STATUS_SUCCESS);
  ASSERT_EQ(Run(IOCTL_DIRECT_READ_MEMORY, 2, 0, kBridgeFrame, 0, &chip, 4, handle).status, STATUS_SUCCESS);
  EXPECT_EQ(chip, qboard::PlxBridge::kChipId);
  EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
}

// A board about to stop is not opened; a board open for direct I/O holds off its stop, until
// the driver's last handle closes and frees the slot.
TEST_F(DirectIo, StopsAndTheLastCloseRespectTheDirectSlot) {
  qk::PnpNode* node = host_.host().boardNodes()[kMxBoard].node;
  ASSERT_EQ(system_test::QueryStop(node), STATUS_SUCCESS);
  ULONG handle;
  EXPECT_EQ(OpenDirect(PortBase(), &handle), STATUS_LOCK_NOT_GRANTED);
  ASSERT_EQ(system_test::CancelStop(node), STATUS_SUCCESS);
  ASSERT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS);
  EXPECT_FALSE(NT_SUCCESS(system_test::QueryStop(node)));
  driver_.reset();
  EXPECT_EQ(system_test::QueryStop(node), STATUS_SUCCESS);
  ASSERT_EQ(system_test::CancelStop(node), STATUS_SUCCESS);
  driver_ = std::make_unique<Driver>();
  EXPECT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS) << "the slot was freed";
  EXPECT_EQ(handle, 0u);
}

TEST_F(DirectIo, DeviceTestTakesTheBoardLocksOnly) {
  std::vector<uint8_t> buffer(DEVICE_TEST_BUFFER_SIZE, 0x5A);
  std::memset(buffer.data(), 0, sizeof(ULONG));
  EXPECT_EQ(driver_->Control(IOCTL_DEVICE_TEST, buffer.data(), DEVICE_TEST_BUFFER_SIZE - 1, buffer.data(),
                             DEVICE_TEST_BUFFER_SIZE)
                .status,
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(driver_->Control(IOCTL_DEVICE_TEST, buffer.data(), DEVICE_TEST_BUFFER_SIZE, buffer.data(),
                             DEVICE_TEST_BUFFER_SIZE)
                .status,
            STATUS_INVALID_HANDLE);
  ULONG handle;
  ASSERT_EQ(OpenDirect(PortBase(), &handle), STATUS_SUCCESS);
  const system_test::Reply reply = driver_->Control(IOCTL_DEVICE_TEST, buffer.data(), DEVICE_TEST_BUFFER_SIZE,
                                                    buffer.data(), DEVICE_TEST_BUFFER_SIZE);
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.bytes, DEVICE_TEST_BUFFER_SIZE);
  EXPECT_EQ(buffer.back(), 0x5A);
  EXPECT_EQ(CloseDirect(handle), STATUS_SUCCESS);
}

// A 32-bit program passes the 28-byte request with a 4-byte buffer pointer; a shorter one
// is refused.
TEST_F(DirectIo, ThirtyTwoBitProgramsPassTheShortRequest) {
  qhtest::Child client =
      qhtest::Spawn({DIRECT_IO_CLIENT, std::to_string(MemoryBase())}, {"QUILL_POINTER_BITS=32"});
  ASSERT_GT(client.pid, 0);
  const std::string line = qhtest::ReadLine(client.out);
  EXPECT_EQ(qhtest::Wait(client), 0);
  char expected[96];
  snprintf(expected, sizeof expected, "open 0 handle 0 read 0 word %x short c0000023 close 0",
           qboard::PlxBridge::kChipId);
  EXPECT_EQ(line, expected);
}

}  // namespace
