// The raw E1 channel of the machine's QuillNX through the whole stack: in raw mode the far
// end's messages come to the program, through the control codes and the board's raw device,
// and the program's messages go to the far end.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <qboard/board.h>
#include <qboard/e1_trunks.h>
#include <quill/e1_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "board_driver.h"
#include "opened_board_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Index of the QuillNX among the machine's boards, as GetBoard takes it.
constexpr size_t kNxBoard = 1;

// {length, PROTO, u16 number, u16 CRN, 0, type}, padded to 4.
Bytes RawMessage(uint8_t proto, uint16_t number, uint8_t type, uint16_t crn) {
  // Both 16-bit fields go low byte first. Number 2 with CRN 77 gives {8, proto, 2, 0, 77, 0, 0,
  // type}. At 8 bytes the message is a multiple of 4 already, so no padding follows and messages
  // can be joined end to end.
  return {8, proto, uint8_t(number), uint8_t(number >> 8), uint8_t(crn), uint8_t(crn >> 8), 0, type};
}

// Leaves the QuillNX open with its trunks up but raw mode off, so each test switches it on itself.
class E1Raw : public system_test::DriverHostTest {
 protected:
  void SetUp() override {
    DriverHostTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the driver is used.
    if (HasFatalFailure()) return;
    qboard::Board& board = Board();
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                            system_test::ReadImage("QuillNX_EDSS1.bin"), &opened_),
              STATUS_SUCCESS);
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
    while (first_ < opened_.dwLineCount && opened_.bLineKind[first_] != LINE_KIND_E1TS) ++first_;
    Ticks(10);  // the trunks come up
  }
  void TearDown() override {
    // Covers tests that an ASSERT ended with the device still open; the handle has to go before
    // the driver host does.
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    DriverHostTest::TearDown();
  }

  qboard::Board& Board() { return host_.host().boards()->GetBoard(kNxBoard); }
  void Ticks(int count) { system_test::RunTicks(host_, count); }
  NTSTATUS RawMode(ULONG on) {
    // Board handle, then 1 for on or 0 for off. The status goes back unchecked because some tests
    // expect a refusal.
    const ULONG in[2] = {opened_.dwBoardHandle, on};
    return driver_->Control(IOCTL_SET_E1_RAW_MODE, in, sizeof in, nullptr, 0).status;
  }
  Bytes Read(DWORD room) {
    const ULONG handle = opened_.dwBoardHandle;
    Bytes out(room);
    const ULONG in[2] = {handle, 0};
    const system_test::Reply reply = driver_->Control(IOCTL_READ_E1_RAW, in, sizeof in, out.data(), room);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    // Cut to the bytes answered, so an empty result means that no message was delivered.
    out.resize(reply.bytes);
    return out;
  }
  // The bytes taken come back as the answer's length, up to the output buffer's.
  system_test::Reply Write(const Bytes& messages) {
    TWriteE1RawParams64 params{};
    params.dwBoardHandle = opened_.dwBoardHandle;
    // The messages travel by address inside the record, not as the input buffer, so they must stay
    // alive during the call.
    params.lpBuffer = reinterpret_cast<uintptr_t>(messages.data());
    params.dwLength = static_cast<ULONG>(messages.size());
    // Nothing in here is looked at. It is as long as the messages because a shorter buffer would
    // cap the count that comes back.
    Bytes out(messages.size());
    return driver_->Control(IOCTL_WRITE_E1_RAW, &params, sizeof params, out.data(), DWORD(out.size()));
  }
  TE1Status Status() {
    const TE1StatusParams params{opened_.dwBoardHandle, 0};
    TE1Status status{};
    EXPECT_EQ(driver_->Control(IOCTL_GET_E1_STATUS, &params, sizeof params, &status, sizeof status).status,
              STATUS_SUCCESS);
    return status;
  }
  TLineStatus LineStatus(ULONG line) {
    const TLineParams params{opened_.dwBoardHandle, line, {1}};
    TLineStatus status{};
    driver_->Control(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), &status, sizeof status);
    return status;
  }
  // The call as the simulated far end sees it, which shows what really reached the trunk, whatever
  // the driver reports.
  std::string FarState(ULONG line) { return qboard::ViewE1Line(Board(), line)->state; }

  bool OpenDevice() {
    // Overlapped, so that a pending read does not block this thread, which has to run the ticks
    // that complete it.
    device_ = CreateFileA("\\\\.\\QUILLMXE1RAW000", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    return device_ != INVALID_HANDLE_VALUE;
  }
  // Starts a device read; false when it did not pend.
  bool StartRead(Bytes* buffer, OVERLAPPED* overlapped) {
    DWORD bytes = 0;
    return !ReadFile(device_, buffer->data(), DWORD(buffer->size()), &bytes, overlapped) &&
           GetLastError() == ERROR_IO_PENDING;
  }
  // Ticks until the read completes; its status and bytes.
  NTSTATUS FinishRead(OVERLAPPED* overlapped, DWORD* bytes) {
    // Polls without waiting, because the board moves on only through Ticks. Any error but
    // ERROR_IO_INCOMPLETE, such as a cancelled read, ends the loop early, and 50 ticks are the
    // limit.
    for (int tick = 0; tick < 50 && !GetOverlappedResult(device_, overlapped, bytes, FALSE) &&
                       GetLastError() == ERROR_IO_INCOMPLETE;
         ++tick) {
      Ticks(1);
    }
    GetOverlappedResult(device_, overlapped, bytes, TRUE);
    // The driver's own status, which the tests compare directly instead of a translated Win32
    // error.
    return NTSTATUS(overlapped->Internal);
  }

  TOpenBoardResult opened_{};
  ULONG first_ = 0;  // the first time slot
  // INVALID_HANDLE_VALUE means that no device is open; TearDown relies on it.
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

// Asking for the state the mode is in already is refused, and a refusal leaves the mode as it was.
TEST_F(E1Raw, RawModeGoesOnOnceAndOffOnce) {
  EXPECT_EQ(RawMode(0), STATUS_ILLEGAL_FUNCTION) << "not on";
  ASSERT_EQ(RawMode(1), STATUS_SUCCESS);
  EXPECT_EQ(RawMode(1), STATUS_ILLEGAL_FUNCTION) << "on already";
  ASSERT_EQ(RawMode(0), STATUS_SUCCESS);
  EXPECT_EQ(RawMode(0), STATUS_ILLEGAL_FUNCTION);
  EXPECT_EQ(RawMode(1), STATUS_SUCCESS) << "on again";
}

TEST_F(E1Raw, TheFarEndsMessagesComeToTheProgramAndItsAnswersGoBack) {
  ASSERT_EQ(RawMode(1), STATUS_SUCCESS);
  // The same slot has two numbers here: received messages carry the board's line number, first_ +
  // 2, while sent ones carry its place among the time slots, 2.
  const ULONG slot = first_ + 2;
  ASSERT_TRUE(qboard::RingE1Line(Board(), slot, "55").ok);
  Ticks(3);
  const TE1Status status = Status();
  EXPECT_NE(status.dwFlags & E1_STATUS_RAW_DATA, 0u);
  // The waiting count includes 12 bytes for each message besides its payload, so more than 12
  // means a message with content.
  EXPECT_GT(status.dwRawWaitingBytes, 12u);
  const Bytes got = Read(4096);
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got.size() % 4, 0u);
  EXPECT_EQ(got[1], PROTO_E1_CCP);
  EXPECT_EQ(got[2] | got[3] << 8, int(slot)) << "the time slot's line";
  EXPECT_EQ(got[7], qboard::kE1Setup);
  EXPECT_EQ(LineStatus(first_).dwState & LINE_STATUS_INCOMING_CALL, 0u) << "call control stood aside";
  EXPECT_TRUE(Read(4096).empty());

  // Number 2 of the time-slot table is that slot.
  Bytes messages = RawMessage(PROTO_E1_CCP, 2, qboard::kE1SetUpAck, 77);
  const Bytes alerting = RawMessage(PROTO_E1_CCP, 2, qboard::kE1Alerting, 77);
  // Placed last, so the two good messages come before the one that fails the request.
  const Bytes bad = RawMessage(3, 0, qboard::kE1Connect, 77);
  messages.insert(messages.end(), alerting.begin(), alerting.end());
  messages.insert(messages.end(), bad.begin(), bad.end());
  EXPECT_EQ(Write(messages).status, STATUS_INVALID_PARAMETER) << "PROTO 3";
  Ticks(3);
  const qboard::E1LineView far = *qboard::ViewE1Line(Board(), slot);
  EXPECT_EQ(far.state, "alerted") << "the messages before the bad one went";
  // The far end took over the CRN that the program chose.
  EXPECT_EQ(far.crn, 77u);

  const system_test::Reply reply = Write(RawMessage(PROTO_E1_CCP, 2, qboard::kE1Connect, 77));
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.bytes, 8u);
  Ticks(3);
  EXPECT_EQ(FarState(slot), "connected");
}

TEST_F(E1Raw, AReadTakesWholeMessagesWhileTheirSumStaysBelowTheBuffer) {
  ASSERT_EQ(RawMode(1), STATUS_SUCCESS);
  ASSERT_TRUE(qboard::RingE1Line(Board(), first_, "1").ok);
  ASSERT_TRUE(qboard::RingE1Line(Board(), first_ + 1, "2").ok);
  Ticks(3);
  const ULONG waiting = Status().dwRawWaitingBytes;
  // Takes off the 12 extra bytes of each of the two messages. With payloads of 16 bytes each, 56
  // would wait and payloads would be 32: the first fits since 16 is below 32, but both make 32,
  // which is not below it.
  const DWORD payloads = waiting - 2 * 12;
  const Bytes first = Read(payloads);
  ASSERT_FALSE(first.empty());
  EXPECT_LT(first.size(), payloads) << "the last one stays";
  EXPECT_EQ(first[2], first_);
  const Bytes second = Read(payloads);
  EXPECT_EQ(first.size() + second.size(), payloads);
  EXPECT_EQ(second[2], first_ + 1);
}

TEST_F(E1Raw, TheRawDeviceReadsPendsAndIsCancelledWhenRawModeEnds) {
  ASSERT_EQ(RawMode(1), STATUS_SUCCESS);
  ASSERT_TRUE(OpenDevice());
  // One byte under the smallest read the device takes.
  Bytes small(1023);
  DWORD bytes = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The refusal may come at once or through a pending read; only the second needs a wait.
  if (!ReadFile(device_, small.data(), DWORD(small.size()), &bytes, &overlapped) &&
      GetLastError() == ERROR_IO_PENDING) {
    GetOverlappedResult(device_, &overlapped, &bytes, TRUE);
  }
  EXPECT_EQ(NTSTATUS(overlapped.Internal), STATUS_INVALID_PARAMETER) << "a read takes at least 1024 bytes";

  Bytes buffer(4096);
  // The event is manual-reset, so the last read's signal stays until it is cleared.
  ResetEvent(overlapped.hEvent);
  ASSERT_TRUE(StartRead(&buffer, &overlapped)) << "nothing waits: the read pends";
  ASSERT_TRUE(qboard::RingE1Line(Board(), first_ + 4, "9").ok);
  EXPECT_EQ(FinishRead(&overlapped, &bytes), STATUS_SUCCESS);
  ASSERT_GE(bytes, 8u);
  EXPECT_EQ(buffer[2], first_ + 4);

  ResetEvent(overlapped.hEvent);
  // No call rings this time, so ending raw mode is what completes the read.
  ASSERT_TRUE(StartRead(&buffer, &overlapped));
  ASSERT_EQ(RawMode(0), STATUS_SUCCESS);
  EXPECT_EQ(FinishRead(&overlapped, &bytes), STATUS_CANCELLED);
  EXPECT_EQ(RawMode(1), STATUS_ILLEGAL_FUNCTION) << "the open device stays";
  CloseHandle(overlapped.hEvent);
  CloseHandle(device_);
  // Keeps TearDown from closing the handle a second time.
  device_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(RawMode(1), STATUS_SUCCESS) << "the device went with its last handle";
}

}  // namespace
