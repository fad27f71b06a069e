// The tracer and ISDN stream devices: opens, reads, writes and closes.
#include <quill/ioctl_codes.h>
#include <quill/isdnm_records.h>
#include <quill/log_records.h>
#include <quill/stream_records.h>

#include "driver_fixture.h"
#include "driver_status.h"

namespace qmx {
namespace {

constexpr char16_t kMain[] = u"\\\\.\\QUILLMX";
constexpr char16_t kMonitor[] = u"\\\\.\\QUILLMX_MONITOR";
constexpr char16_t kTracer[] = u"\\\\.\\QUILLMX_TRACER";
constexpr char16_t kStream[] = u"\\\\.\\QM_ISDN_STREAM";

// Lays the words out in the machine's own byte order, two bytes each, so five words make a 10-byte
// record.
std::vector<uint8_t> Words(std::initializer_list<USHORT> words) {
  std::vector<uint8_t> bytes(words.size() * 2);
  std::memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}

// The first record is taken by value and extended, so the caller's copy stays usable in other
// cases.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds the main device open throughout each test, while the tests open the tracer, stream and
// monitor devices themselves and compare what those deliver with the state of the faked boards.
class SideDeviceTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    main_ = OpenOk(kMain);  // the boards below belong to this handle's process
  }
  void TearDown() override {
    // The handle goes before the base fixture is torn down, the reverse of the order in SetUp.
    Close(main_);
    DriverTest::TearDown();
  }
  qk::UserFile* main_ = nullptr;
};

TEST_F(SideDeviceTest, TracerReadPendsUntilCloseCancelsIt) {
  qk::UserFile* tracer = OpenOk(kTracer);
  EXPECT_EQ(Read(tracer, 43)->Wait().status, STATUS_INVALID_PARAMETER);
  auto pending = Read(tracer, 4096);
  EXPECT_FALSE(pending->Done());
  // Only one read may wait. The second is refused at once, and the first stays pending until the
  // close cancels it.
  EXPECT_EQ(Read(tracer, 4096, 9)->Wait().status, STATUS_DEVICE_BUSY);
  Close(tracer);
  EXPECT_EQ(pending->Wait().status, STATUS_CANCELLED);
}

TEST_F(SideDeviceTest, StreamOpenReportsEveryOpenIsdnmBoard) {
  // Boards 1 and 6 are reported, but board 4, faked with 0 as its last argument, gets no record.
  FakeOpenBoard(1, {process_}, 2);
  FakeOpenBoard(4, {process_}, 0);
  FakeOpenBoard(6, {process_}, 8);
  MainExt()->Boards[6].dwMaxLines = 12;
  qk::UserFile* stream = OpenOk(kStream);
  // A board record is four words, 8 bytes, so a 7-byte read can never hold one and is refused. The
  // 8-byte read takes board 1 and leaves board 6 for the next.
  EXPECT_EQ(Read(stream, 7)->Wait().status, STATUS_INVALID_PARAMETER);
  qk::UserCompletion first = Read(stream, 8)->Wait();
  EXPECT_EQ(first.data, Words({ISDN_STREAM_BOARD, 1, 4, 0})) << "one whole record fits 8 bytes";
  qk::UserCompletion second = Read(stream, 64)->Wait();
  // The third word follows dwMaxLines, which was set to 12 for this board.
  EXPECT_EQ(second.data, Words({ISDN_STREAM_BOARD, 6, 12, 0}));

  // Both boards have been reported by now, so there is nothing to deliver and the read waits.
  auto pending = Read(stream, 64);
  EXPECT_FALSE(pending->Done());
  Close(stream);
  EXPECT_EQ(pending->Wait().status, STATUS_CANCELLED);
}

TEST_F(SideDeviceTest, StreamWriteChecksRecordsAndCopiesControlToTheMonitor) {
  FakeOpenBoard(2, {process_}, 1);
  FakeOpenBoard(3, {process_}, 0);
  MainExt()->Boards[2].Lines[1].dwLock = 1;
  qk::UserFile* stream = OpenOk(kStream);
  qk::UserFile* monitor = OpenOk(kMonitor);
  // The inventory is read away first, so that the later read returns only the copied records.
  Read(monitor, 65536)->Wait();  // the inventory

  // The words after the type are board, line and the number of data words that follow: 1 before
  // 0xABCD here, and 2 before the 1 and 2 of the line command. That count lets a write hold
  // several records end to end.
  const std::vector<uint8_t> control = Words({ISDN_STREAM_CONTROL, 2, 3, 1, 0xABCD});
  const std::vector<uint8_t> command = Words({ISDN_STREAM_LINE_CMD, 2, 0, 2, 1, 2});
  struct Case {
    std::vector<uint8_t> data;
    NTSTATUS status;
  };
  const Case cases[] = {
      {control, STATUS_SUCCESS},
      {Join(command, control), STATUS_SUCCESS},
      {Words({0xCC02, 2, 3, 1, 0}), STATUS_DATA_ERROR},
      {Words({ISDN_STREAM_CONTROL, 2, 3, 0}), STATUS_INVALID_PARAMETER},
      {Words({ISDN_STREAM_CONTROL, 3, 0, 1, 0}), STATUS_DATA_ERROR},
      {Words({ISDN_STREAM_CONTROL, 16, 0, 1, 0}), STATUS_DATA_ERROR},
      {Words({ISDN_STREAM_CONTROL, 5, 0, 1, 0}), STATUS_DATA_ERROR},
      {Words({ISDN_STREAM_CONTROL, 2, 0, 9, 0}), STATUS_DATA_ERROR},
      {Words({ISDN_STREAM_CONTROL, 2, 4, 1, 0}), STATUS_INVALID_PARAMETER},
      {Words({ISDN_STREAM_CONTROL, 2, 1, 1, 0}), STATUS_LOCK_NOT_GRANTED},
      {Join(control, Words({0xCC02, 2, 3, 1, 0})), STATUS_DATA_ERROR},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    qk::UserCompletion written = Write(stream, cases[i].data);
    EXPECT_EQ(written.status, cases[i].status);
    // A refused write reports zero bytes even if an earlier record in it was taken: the last case
    // fails, yet its first record still reaches the monitor.
    EXPECT_EQ(written.information, NT_SUCCESS(cases[i].status) ? cases[i].data.size() : 0u);
  }
  // Three control records reached the monitor: the first, the second write's second and
  // the last write's first; line commands are only checked.
  qk::UserCompletion copies = Read(monitor, 65536)->Wait();
  // A 10-byte control record takes up 12 bytes behind its log header, which is why the comparison
  // at the end stops after 10.
  ASSERT_EQ(copies.data.size(), 3 * (LOG_HEADER_SIZE + 12));
  TLogMessageHeader header;
  std::memcpy(&header, copies.data.data(), sizeof(header));
  EXPECT_EQ(header.dwMajor, LOG_MAJOR_COMMAND);
  EXPECT_EQ(header.dwMinor, LOG_MINOR_INTERFACE_COMMAND);
  EXPECT_EQ(header.dwBoard, 2u);
  EXPECT_EQ(header.dwLine, 3u);
  EXPECT_EQ(std::vector<uint8_t>(copies.data.begin() + LOG_HEADER_SIZE, copies.data.begin() + LOG_HEADER_SIZE + 10),
            control);
  Close(monitor);
  Close(stream);
}

// The emulation block size of IOCTL_ISDNM_COMMAND is kept only when it is valid; the
// command goes to the line's interface either way it is accepted.
TEST_F(SideDeviceTest, IsdnmCommandKeepsOnlyAValidEmulationBlockSize) {
  FakeOpenBoard(1, {process_});
  TBoard& board = MainExt()->Boards[1];
  board.Lines[2].dwAddressID = 0x05300002;
  MainExt()->bInterruptConnected = 1;
  auto send = [&](ULONG value) {
    TIsdnmCommand command{};
    command.dwBoardHandle = 1;
    command.dwSize = 8;
    command.bCommand[1] = EMUL_SIZE_10MS;
    command.bCommand[2] = 2;
    command.dwCommand[1] = value;
    return Control(main_, IOCTL_ISDNM_COMMAND, Bytes(command), 0).status;
  };
  struct Case {
    ULONG value;
    NTSTATUS status;
    ULONG kept;
  };
  const Case cases[] = {{2028, STATUS_SUCCESS, 2028},           {1, STATUS_INVALID_PARAMETER, 2028},
                        {2029, STATUS_INVALID_PARAMETER, 2028}, {4096, STATUS_INVALID_PARAMETER, 2028},
                        {2, STATUS_SUCCESS, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ULONG queued = dwGetMemBlockUsed(&board.mbIoctlTmsQueue);
    EXPECT_EQ(send(c.value), c.status);
    EXPECT_EQ(board.Lines[2].dwIsdnmEmuBlockSize, c.kept);
    EXPECT_EQ(dwGetMemBlockUsed(&board.mbIoctlTmsQueue) - queued, c.status == STATUS_SUCCESS ? 12u + 8u : 0u);
  }
  MainExt()->bInterruptConnected = 0;
}

}  // namespace
}  // namespace qmx
