// The ISDN stream device through the Win32 layer: a program opens the default machine's
// QuillNX board, the simulated PBX sends a line's set-up and a replayed call on one of its
// ISDNM lines, and a reader of "\\.\QM_ISDN_STREAM" gets the board and line records whole.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <qboard/board.h>
#include <qboard/isdnm_line.h>
#include <qboard/packet_script.h>
#include <qk/dpc.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/stream_records.h>

#include "quillhost/testhost.h"

namespace {

// One timer tick of the board, 10 ms in nanoseconds.
constexpr int64_t kTickNs = 10'000'000;
constexpr size_t kNxBoard = 1;
constexpr uint32_t kLine = 60;  // the QuillNX's first ISDNM line
// Packets of the script stamped later than this are left out, which bounds both the virtual time
// and the size of the expected result.
constexpr int64_t kReplayMs = 4100;

using Words = std::vector<uint16_t>;

std::vector<uint8_t> ReadImage(const char* name) {
  // Binary mode keeps line-end translation away from the image bytes. A file that cannot be opened
  // gives an empty vector, not an error.
  std::ifstream file(std::string(QUILL_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A Win32 handle opened for overlapped I/O; requests answer the driver's NTSTATUS.
class Device {
 public:
  explicit Device(const char* name) {
    // Share mode 0 asks for exclusive use of the device. A failed open leaves
    // INVALID_HANDLE_VALUE, which ok() reports and the destructor skips.
    handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  ~Device() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

  NTSTATUS Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    // A request may complete at once or go pending; only the pending case is waited for. The
    // OVERLAPPED lives on this stack frame, so the function must not return while the request is
    // still running.
    if (!DeviceIoControl(handle_, code, const_cast<void*>(in), inLength, out, outLength, &bytes, &overlapped) &&
        GetLastError() == ERROR_IO_PENDING) {
      GetOverlappedResult(handle_, &overlapped, &bytes, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    // Internal holds the driver's own NTSTATUS. GetLastError would give a translated Win32 code,
    // in which different statuses can fall together.
    return static_cast<NTSTATUS>(overlapped.Internal);
  }
  // One read of up to 4096 bytes, waited for.
  Words Read() {
    std::vector<uint8_t> buffer(4096);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &bytes, &overlapped) &&
        GetLastError() == ERROR_IO_PENDING) {
      GetOverlappedResult(handle_, &overlapped, &bytes, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    // The byte count is halved because stream records are made of 16-bit words. A read that
    // transfers nothing gives an empty list.
    Words words(bytes / 2);
    std::memcpy(words.data(), buffer.data(), words.size() * 2);
    return words;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Splits read words into records by their tags; the test fails on words that do not frame.
std::vector<Words> Records(const Words& words) {
  std::vector<Words> records;
  for (size_t at = 0; at < words.size();) {
    const size_t left = words.size() - at;
    // The length depends on words 0, 1 and 3 of a record, so at least four words must be left
    // before they are looked at. The result is in bytes: a length of 8 covers four words.
    const ULONG length = left >= 4 ? dwGetIsdnStreamRecordLength(words[at], words[at + 1], words[at + 3]) : 0;
    // A length of 0 would never move the position forward, and one beyond the remaining words
    // would copy past their end; both stop the split and fail the test.
    if (length == 0 || length / 2 > left) {
      ADD_FAILURE() << "words that do not frame at " << at;
      break;
    }
    records.emplace_back(words.begin() + at, words.begin() + at + length / 2);
    at += length / 2;
  }
  return records;
}

class IsdnStreamSystem : public quillhost::HostTest {
 protected:
  IsdnStreamSystem() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {}

  qboard::Board& NxBoard() { return host_.host().boards()->GetBoard(kNxBoard); }
  void Ticks(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      host_.Advance(std::chrono::nanoseconds(kTickNs));
      // Deferred work set off by a tick is finished before the next tick, so the driver sees the
      // ticks one by one and the results do not depend on thread timing.
      qk::DpcWaitIdle();
    }
  }
};

TEST_F(IsdnStreamSystem, AReplayedCallOnAnIsdnmLineReachesTheStreamReaderWhole) {
  Device driver("\\\\.\\QUILLMX");
  ASSERT_TRUE(driver.ok());
  const std::vector<uint8_t> image = ReadImage("QuillNX_EDSS1.bin");
  TOpenBoardParams params{};
  params.dwBasePort = static_cast<ULONG>(NxBoard().Placement().portBase);
  params.lpImage = reinterpret_cast<decltype(params.lpImage)>(image.data());
  params.dwImageSize = static_cast<ULONG>(image.size());
  TOpenBoardResult opened{};
  ASSERT_EQ(driver.Control(IOCTL_OPEN_BOARD, &params, sizeof(params), &opened, sizeof(opened)), STATUS_SUCCESS);
  // Stream records carry the handle in one 16-bit word, so it is narrowed here for every
  // comparison below.
  const uint16_t handle = static_cast<uint16_t>(opened.dwBoardHandle);
  ASSERT_EQ(driver.Control(IOCTL_START_INTERRUPT, nullptr, 0, nullptr, 0), STATUS_SUCCESS);

  Device stream("\\\\.\\QM_ISDN_STREAM");
  ASSERT_TRUE(stream.ok());
  // Reading the board record now, before any line traffic, keeps it out of the read that is
  // compared with the call's records.
  EXPECT_EQ(stream.Read(), (Words{ISDN_STREAM_BOARD, handle, static_cast<uint16_t>(opened.dwLineCount), 0}))
      << "the open board with ISDNM lines comes first";

  qboard::PacketScript script = qboard::LoadPacketScript(std::string(QBOARD_TEST_DATA_DIR) + "/definity/incoming-call.txt");
  ASSERT_TRUE(script.ok()) << script.error;
  std::vector<qboard::TimedPacket> packets;
  for (const qboard::TimedPacket& p : script.packets) {
    if (p.timeMs <= kReplayMs) packets.push_back(p);
  }
  // Guards against a script or time limit that leaves almost nothing to replay, which would let
  // the comparison pass without proving much.
  ASSERT_GE(packets.size(), 4u);
  std::string error;
  ASSERT_TRUE(qboard::IsdnmSetUp(NxBoard(), kLine, 1, 0x60, &error)) << error;
  ASSERT_TRUE(qboard::IsdnmReplay(NxBoard(), kLine, packets, &error)) << error;
  // 4100 / 10 + 5 gives 415 ticks, or 4150 ms: the whole replay and 50 ms more for the last packet
  // to reach the driver.
  Ticks(kReplayMs / 10 + 5);

  // The set-up record comes first because the set-up is sent before the replay; each packet then
  // gives one record in script order.
  std::vector<Words> expected = {qboard::IsdnmSetUpRecord(handle, kLine, 1, 0x60)};
  for (const qboard::TimedPacket& p : packets) expected.push_back(qboard::IsdnmPacketRecord(handle, kLine, p));
  // A single read has to return everything, so the set-up and all the packets together must fit in
  // the 4096 bytes that Read() asks for.
  EXPECT_EQ(Records(stream.Read()), expected);

  ASSERT_EQ(driver.Control(IOCTL_CLOSE_BOARD, &opened.dwBoardHandle, sizeof(ULONG), nullptr, 0), STATUS_SUCCESS);
  // The closing record has the same four-word form as the opening one, with the closed mark in the
  // word that held the line count.
  EXPECT_EQ(stream.Read(), (Words{ISDN_STREAM_BOARD, handle, ISDN_STREAM_BOARD_CLOSED, 0}))
      << "the board's close ends its records";
}

}  // namespace
