// The tracer device through the whole stack: the QuillMX firmware's trace packets become
// trace records that one reader takes from "\\.\QUILLMX_TRACER".
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <qboard/board.h>
#include <qboard/firmware.h>
#include <qboard/packet.h>
#include <quill/device_names.h>
#include <quill/hpi_header.h>
#include <quill/interface_records.h>
#include <quill/log_records.h>

#include "board_driver.h"
#include "opened_board_test.h"

namespace {


constexpr size_t kMxBoard = 0;
constexpr uint32_t kRunningTrace = 0x00B10000;  // the trace mark of a running DSP's packets

// A read left pending with its own buffer.
struct PendingRead {
  OVERLAPPED overlapped{};
  std::vector<uint8_t> buffer;
};

class TracerDevice : public system_test::DriverHostTest {
 protected:
  void SetUp() override {
    DriverHostTest::SetUp();
    if (HasFatalFailure()) return;
    tracer_ = CreateFileA(QUILLMX_TRACER_WIN32_NAME, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
    ASSERT_NE(tracer_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (tracer_ != INVALID_HANDLE_VALUE) CloseHandle(tracer_);
    DriverHostTest::TearDown();
  }

  qboard::Board& Board() { return host_.host().boards()->GetBoard(kMxBoard); }
  void OpenBoard() {
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(Board().Placement().portBase),
                           system_test::ReadImage(system_test::ImageNameFor(Board().Desc().model)), &opened_),
              STATUS_SUCCESS);
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  }
  // Starts an overlapped read, which may complete at once.
  void StartRead(PendingRead* read, DWORD length) {
    read->buffer.assign(length, 0);
    read->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    if (!ReadFile(tracer_, read->buffer.data(), length, &bytes, &read->overlapped)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
  }
  // Completions come back over the wire: a read that completes is waited for (real time).
  static bool Done(PendingRead* read, DWORD waitMs = 5000) {
    return WaitForSingleObject(read->overlapped.hEvent, waitMs) == WAIT_OBJECT_0;
  }
  static bool StillWaiting(PendingRead* read) { return !Done(read, 50); }
  DWORD Finish(PendingRead* read) {
    DWORD bytes = 0;
    EXPECT_TRUE(GetOverlappedResult(tracer_, &read->overlapped, &bytes, TRUE));
    CloseHandle(read->overlapped.hEvent);
    read->buffer.resize(bytes);
    return bytes;
  }
  // A read that waits at most for the next 100-tick service; the bytes it got.
  DWORD ReadServed(std::vector<uint8_t>* out, DWORD length) {
    PendingRead read;
    StartRead(&read, length);
    if (StillWaiting(&read)) Ticks(101);
    EXPECT_TRUE(Done(&read));
    const DWORD bytes = Finish(&read);
    *out = read.buffer;
    return bytes;
  }
  // Trace packets of the running DSP, each of payload bytes.
  void SendTraces(int count, size_t payload) {
    Board().WithFirmware([&](qboard::Firmware& fw) {
      const std::vector<uint8_t> bytes(payload, 0x54);
      for (int i = 0; i < count; ++i) fw.Send(qboard::kClassBoard, 0, kRunningTrace, bytes);
    });
  }
  void Ticks(int count) { system_test::RunTicks(host_, count); }

  HANDLE tracer_ = INVALID_HANDLE_VALUE;
  TOpenBoardResult opened_{};
};

std::vector<TLogMessageHeader> Records(const std::vector<uint8_t>& bytes) {
  std::vector<TLogMessageHeader> records;
  for (size_t at = 0; at + sizeof(TLogMessageHeader) <= bytes.size();) {
    TLogMessageHeader header;
    std::memcpy(&header, bytes.data() + at, sizeof header);
    if (header.dwLenInBytes < sizeof header) break;
    records.push_back(header);
    at += header.dwLenInBytes;
  }
  return records;
}

// The trace line the firmware sends at start reaches the reader as the board opens.
TEST_F(TracerDevice, TheStartTraceArrivesWithTheBoardsOpen) {
  PendingRead read;
  StartRead(&read, 4096);
  ASSERT_TRUE(StillWaiting(&read));
  ASSERT_NO_FATAL_FAILURE(OpenBoard());
  ASSERT_TRUE(Done(&read));
  const DWORD bytes = Finish(&read);
  const std::vector<TLogMessageHeader> records = Records(read.buffer);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].dwLenInBytes, bytes);
  EXPECT_EQ(records[0].dwMedia, LOG_MESSAGE_MEDIA);
  EXPECT_EQ(records[0].dwMajor, LOG_MAJOR_DSP_TRACE);
  EXPECT_EQ(records[0].dwBoard, opened_.dwBoardHandle);
  THPIHdr packet;
  std::memcpy(&packet, read.buffer.data() + sizeof(TLogMessageHeader), sizeof packet);
  EXPECT_EQ(packet.bClass, qboard::kClassBoard);
  EXPECT_EQ(sizeof(TLogMessageHeader) + ((packet.Size + 3u) & ~3u), bytes) << "the whole packet, filled up to 4";
}

// A waiting read completes once the ring holds what it asked for, or at the next 100-tick
// service with what waits.
TEST_F(TracerDevice, AWaitingReadCompletesWhenFullOrAtTheService) {
  ASSERT_NO_FATAL_FAILURE(OpenBoard());
  std::vector<uint8_t> start;
  ASSERT_GT(ReadServed(&start, 4096), 0u);
  constexpr size_t kRecord = sizeof(TLogMessageHeader) + HPI_HEADER_SIZE + 500;  // 556 bytes
  PendingRead full;
  StartRead(&full, 4096);
  ASSERT_TRUE(StillWaiting(&full));
  SendTraces(8, 500);  // 4448 bytes of records
  Ticks(3);
  ASSERT_TRUE(Done(&full));
  EXPECT_EQ(Finish(&full), 7 * kRecord) << "whole records that fit";

  PendingRead partial;
  StartRead(&partial, 4096);
  Ticks(3);
  EXPECT_TRUE(StillWaiting(&partial)) << "one record waits";
  Ticks(100);
  ASSERT_TRUE(Done(&partial));
  EXPECT_EQ(Finish(&partial), kRecord);
}

// With no reader waiting a full ring loses the records that come; what it holds stays whole.
TEST_F(TracerDevice, AFullRingLosesNewRecords) {
  ASSERT_NO_FATAL_FAILURE(OpenBoard());
  std::vector<uint8_t> bytes;
  ASSERT_GT(ReadServed(&bytes, 4096), 0u);  // the start trace
  constexpr int kSent = 200;
  constexpr size_t kRecord = sizeof(TLogMessageHeader) + HPI_HEADER_SIZE + 1000;
  SendTraces(kSent, 1000);
  Ticks(20);
  size_t kept = 0;
  for (int read = 0; read < 2; ++read) {
    ReadServed(&bytes, 64 * 1024);
    for (const TLogMessageHeader& record : Records(bytes)) {
      EXPECT_EQ(record.dwLenInBytes, kRecord);
      ++kept;
    }
  }
  EXPECT_EQ(kept, 128 * 1024 / kRecord) << "the ring's worth";
}

}  // namespace
