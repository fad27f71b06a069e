// ISDNM commands through the whole stack: a program writes command records to the ISDNM
// device and sends IOCTL_ISDNM_COMMAND on the main device; the machine's QuillNX receives
// them as class-'H' packets addressed to its ISDNM lines.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include <qboard/board.h>
#include <qboard/firmware.h>
#include <qboard/packet.h>
#include <qboard/resource_map.h>
#include <quill/device_names.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/isdnm_records.h>
#include <quill/log_records.h>

#include "board_driver.h"
#include "quillhost/testhost.h"
#include "voice_device.h"

namespace {

constexpr size_t kNxBoard = 1;

// One packet as the board's firmware received it, copied so that it outlives the callback.
struct Received {
  uint32_t resource;
  std::vector<uint8_t> payload;
};

// The header's length counts the header and the command but no fill bytes: an 8-byte command gives
// 16 + 8 = 24. The media value is a parameter so that a test can build a record the driver must
// refuse.
std::vector<uint8_t> Record(ULONG board, ULONG line, std::vector<uint8_t> command, ULONG media = LOG_MESSAGE_MEDIA) {
  const TIsdnmMessageHeader header{static_cast<ULONG>(ISDNM_HEADER_SIZE + command.size()), media, board, line};
  std::vector<uint8_t> record(sizeof header);
  std::memcpy(record.data(), &header, sizeof header);
  record.insert(record.end(), command.begin(), command.end());
  return record;
}

// Records are placed end to end with no fill between them, so a caller who needs alignment adds
// the bytes as a separate entry.
std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> records) {
  std::vector<uint8_t> all;
  for (const auto& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

class IsdnmDevice : public quillhost::HostTest {
 protected:
  IsdnmDevice() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {}

  void SetUp() override {
    HostTest::SetUp();
    if (HasFatalFailure()) return;
    qboard::Board& board = Board();
    // The test works out the expected line addresses from the board's description, not from what
    // the driver reports, so the two can be checked against each other.
    map_ = qboard::BuildResourceMap(board.Desc());
    for (const qboard::BoardLine& line : map_.lines) {
      if (line.kind == LINE_KIND_ISDNM) isdnmLines_.push_back(line);
    }
    ASSERT_GE(isdnmLines_.size(), 2u);
    board.WithFirmware([this](qboard::Firmware& fw) {
      // The handler is in place before any test opens the board, so no command packet can slip by
      // unrecorded. The lock is shared with Take(), which empties the list from the test's side.
      fw.OnPacket(qboard::kClassIsdnm, [this](qboard::FirmwareContext&, const qboard::Packet& packet) {
        std::lock_guard lock(mutex_);
        // The mask drops the top four bits of the address word; what remains is compared with the
        // line's resource or ISDNM address.
        received_.push_back({packet.header.address & 0x0FFFFFFF, {packet.payload.begin(), packet.payload.end()}});
      });
    });
  }
  void TearDown() override {
    // The handle is closed while the simulated host still exists, so this has to come before the
    // base class's TearDown.
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    HostTest::TearDown();
  }

  // The board opened and the interrupt started through one device: a process holds either
  // the main device or the ISDNM device.
  void OpenBoardThrough(const char* name) {
    device_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
    ASSERT_NE(device_, INVALID_HANDLE_VALUE);
    // The image is chosen by the board's model, so it follows the machine's description.
    const std::vector<uint8_t> image = system_test::ReadImage(system_test::ImageNameFor(Board().Desc().model));
    TOpenBoardParams params{};
    params.dwBasePort = static_cast<ULONG>(Board().Placement().portBase);
    params.lpImage = reinterpret_cast<decltype(params.lpImage)>(image.data());
    params.dwImageSize = static_cast<ULONG>(image.size());
    ASSERT_EQ(Control(IOCTL_OPEN_BOARD, &params, sizeof(params), &opened_, sizeof(opened_)), STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_START_INTERRUPT, nullptr, 0, nullptr, 0), STATUS_SUCCESS);
  }

  template <typename Call>
  system_test::Reply Await(Call call) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    system_test::Reply reply;
    if (!call(&overlapped, &reply.bytes) && GetLastError() == ERROR_IO_PENDING) {
      GetOverlappedResult(device_, &overlapped, &reply.bytes, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    // Taken from the OVERLAPPED, so tests compare the driver's NTSTATUS and not a translated Win32
    // error.
    reply.status = static_cast<NTSTATUS>(overlapped.Internal);
    return reply;
  }
  NTSTATUS Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) {
    return Await([&](OVERLAPPED* overlapped, DWORD* bytes) {
             return DeviceIoControl(device_, code, const_cast<void*>(in), inLength, out, outLength, bytes, overlapped);
           })
        .status;
  }
  system_test::Reply Write(const std::vector<uint8_t>& data) {
    return Await([&](OVERLAPPED* overlapped, DWORD* bytes) {
      return WriteFile(device_, data.data(), static_cast<DWORD>(data.size()), bytes, overlapped);
    });
  }
  // A read started on the device: its overlapped record and buffer stay with the test.
  struct Reading {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> buffer;
    DWORD bytes = 0;
    NTSTATUS status = STATUS_PENDING;
    bool failedAtOnce = false;
  };
  void StartRead(Reading* read, DWORD length) {
    read->buffer.assign(length, 0);
    read->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Only an immediate error counts as failed. A read that completes at once and one that goes
    // pending both signal the event, so Ended() can treat them alike.
    read->failedAtOnce = !ReadFile(device_, read->buffer.data(), length, &read->bytes, &read->overlapped) &&
                         GetLastError() != ERROR_IO_PENDING;
  }
  // Completions come back over the wire: waits (real time) for the read's end.
  bool Ended(Reading* read, DWORD waitMs = 5000) {
    // A read that failed at once may never signal its event, so it is not waited for. On a timeout
    // the event stays open and Ended() may be called again; after it has returned true it must not
    // be, because the event is closed.
    if (!read->failedAtOnce && WaitForSingleObject(read->overlapped.hEvent, waitMs) != WAIT_OBJECT_0) return false;
    GetOverlappedResult(device_, &read->overlapped, &read->bytes, FALSE);
    read->status = static_cast<NTSTATUS>(read->overlapped.Internal);
    CloseHandle(read->overlapped.hEvent);
    // The buffer shrinks to what was transferred, so its size can be trusted as the length of the
    // data.
    read->buffer.resize(read->bytes);
    return true;
  }
  // ISDNM messages of the board on their way to the host.
  void SendMessages(const std::vector<std::vector<uint8_t>>& payloads) {
    Board().WithFirmware([&](qboard::Firmware& fw) {
      for (const auto& payload : payloads) fw.Send(qboard::kClassIsdnm, 0, isdnmLines_[0].isdnmId, payload);
    });
  }
  // The whole structure is sent whatever the command's length, and dwSize tells how much of it
  // counts. The bytes must fit bCommand, since the copy does not check.
  NTSTATUS Command(ULONG board, std::vector<uint8_t> bytes) {
    TIsdnmCommand command{};
    command.dwBoardHandle = board;
    command.dwSize = static_cast<ULONG>(bytes.size());
    std::memcpy(command.bCommand, bytes.data(), bytes.size());
    return Control(IOCTL_ISDNM_COMMAND, &command, sizeof(command), nullptr, 0);
  }
  // What the board took in over a few ticks.
  std::vector<Received> Take() {
    // Sent packets reach the firmware only as virtual time passes. Moving the list out under the
    // lock leaves it empty, so each call returns just what came since the one before.
    system_test::RunTicks(host_, 5);
    std::lock_guard lock(mutex_);
    return std::move(received_);
  }
  ULONG FirstIsdnmLine() const {
    // Without an ISDNM line the search stops at the line count, which the caller has to check
    // before using the result as an index.
    ULONG line = 0;
    while (line < opened_.dwLineCount && opened_.bLineKind[line] != LINE_KIND_ISDNM) ++line;
    return line;
  }

  qboard::Board& Board() { return host_.host().boards()->GetBoard(kNxBoard); }
  ULONG Handle() const { return opened_.dwBoardHandle; }

  HANDLE device_ = INVALID_HANDLE_VALUE;
  TOpenBoardResult opened_{};
  qboard::ResourceMap map_;
  std::vector<qboard::BoardLine> isdnmLines_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// Each record becomes one packet to its ISDNM line's command address, its bytes filled up
// to a multiple of 4.
TEST_F(IsdnmDevice, WriteSendsEachRecordToItsLine) {
  ASSERT_NO_FATAL_FAILURE(OpenBoardThrough(QUILLMX_ISDNM_WIN32_NAME));
  const std::vector<uint8_t> first = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> second = {9, 10, 11, 12, 13};
  // The records take 24 and 21 bytes, and three zeros bring the write to 48. The zeros count as
  // written but must not give rise to a third packet.
  const std::vector<uint8_t> data = Join({Record(Handle(), 0, first), Record(Handle(), 1, second), {0, 0, 0}});
  ASSERT_EQ(data.size(), 48u);
  const system_test::Reply reply = Write(data);
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.bytes, 48u);
  const std::vector<Received> got = Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].resource, isdnmLines_[0].isdnmId);
  EXPECT_EQ(got[0].payload, first);
  EXPECT_EQ(got[1].resource, isdnmLines_[1].isdnmId);
  // The five command bytes go out as eight, filled up with zeros.
  EXPECT_EQ(got[1].payload, (std::vector<uint8_t>{9, 10, 11, 12, 13, 0, 0, 0}));
}

// The first bad record ends the write; the records before it are sent, none after it.
TEST_F(IsdnmDevice, AWriteStopsAtItsFirstBadRecord) {
  ASSERT_NO_FATAL_FAILURE(OpenBoardThrough(QUILLMX_ISDNM_WIN32_NAME));
  const std::vector<uint8_t> good = Record(Handle(), 0, {1, 2, 3, 4});
  std::vector<uint8_t> tooLong = Record(Handle(), 0, {1, 2, 3, 4});
  // The length field is little-endian: 20 is 0x14 in byte 0, so 0x10 in byte 1 makes it 0x1014.
  tooLong[1] = 0x10;  // 4116 bytes
  struct Case {
    const char* what;
    std::vector<uint8_t> bad;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"wrong media", Record(Handle(), 0, {1, 2, 3, 4}, 0x12345678), STATUS_NOT_MAPPED_DATA},
      {"longer than the write", tooLong, STATUS_NOT_MAPPED_DATA},
      {"no command bytes", Record(Handle(), 0, {}), STATUS_NOT_MAPPED_DATA},
      {"line beyond the board's ISDNM lines", Record(Handle(), static_cast<ULONG>(isdnmLines_.size()), {1, 2, 3, 4}),
       STATUS_NOT_MAPPED_DATA},
      {"board not open", Record(9, 0, {1, 2, 3, 4}), STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good record stands on each side of the bad one. Exactly one packet received then shows
    // both that the first was sent and that the write did not go on past the error.
    EXPECT_EQ(Write(Join({good, c.bad, good})).status, c.status);
    EXPECT_EQ(Take().size(), 1u);
  }
  // The last eight bytes claim a 20-byte record but hold only half of its 16-byte header.
  EXPECT_EQ(Write(Join({good, {20, 0, 0, 0, 0xAF, 0, 0xCD, 0xEB}})).status, STATUS_NOT_MAPPED_DATA)
      << "a header cut short";
  EXPECT_EQ(Take().size(), 1u);
  // Three bytes are refused as a bad parameter, a different status from the one for a malformed
  // record within a longer write.
  EXPECT_EQ(Write({1, 2, 3}).status, STATUS_INVALID_PARAMETER);
}

// READ gives whole records, each the header and the board's whole packet filled up to 4; a
// waiting read gets what came after ten quiet ticks.
TEST_F(IsdnmDevice, ReadGivesTheBoardsMessagesWithTheirHeaders) {
  ASSERT_NO_FATAL_FAILURE(OpenBoardThrough(QUILLMX_ISDNM_WIN32_NAME));
  Reading small;
  // A buffer that could hold a header and nothing more is refused at once and does not wait for
  // data.
  StartRead(&small, ISDNM_HEADER_SIZE);
  ASSERT_TRUE(Ended(&small));
  EXPECT_EQ(small.status, STATUS_INVALID_PARAMETER);

  Reading read;
  StartRead(&read, 4096);
  SendMessages({{1, 2, 3, 4, 5}, {6, 7, 0x21, 9, 10, 11, 12, 13}});
  system_test::RunTicks(host_, 3);
  // The short real-time wait is expected to run out, and the same read is then waited for again
  // below.
  EXPECT_FALSE(Ended(&read, 50)) << "too little waits";
  system_test::RunTicks(host_, 10);
  ASSERT_TRUE(Ended(&read));
  EXPECT_EQ(read.status, STATUS_SUCCESS);
  // A 5-byte payload makes a packet of 12 + 5 = 17 bytes, filled up to 20; an 8-byte one makes
  // exactly 20. With its 16-byte header each record takes 36 bytes.
  ASSERT_EQ(read.bytes, (16u + 20u) + (16u + 20u));
  struct Expected {
    size_t at;
    ULONG length;
    ULONG line;
  };
  // The length in the header leaves out the fill: the first record says 33 but the second starts
  // at 36. A reader has to round the length up to a multiple of 4 to find the next record.
  for (const Expected& e : {Expected{0, 16 + 17, 3}, Expected{36, 16 + 20, 0x21}}) {
    TIsdnmMessageHeader header;
    std::memcpy(&header, read.buffer.data() + e.at, sizeof header);
    EXPECT_EQ(header.dwLenInBytes, e.length);
    EXPECT_EQ(header.dwMedia, LOG_MESSAGE_MEDIA);
    EXPECT_EQ(header.dwBoardHandle, Handle());
    EXPECT_EQ(header.dwLineNumber, e.line) << "byte 14 of the packet";
    EXPECT_EQ(read.buffer[e.at + sizeof header + 2], qboard::kClassIsdnm) << "the packet's class";
  }

  // A read of length 0 empties the ring: a read after it finds nothing and waits until
  // cancelled.
  SendMessages({{1, 2, 3, 4}});
  // The message has to reach the driver's ring before the zero-length read, or there would be
  // nothing for that read to empty.
  system_test::RunTicks(host_, 3);
  Reading empty;
  StartRead(&empty, 0);
  ASSERT_TRUE(Ended(&empty));
  EXPECT_EQ(empty.status, STATUS_SUCCESS);
  Reading waiting;
  StartRead(&waiting, 4096);
  // Twenty ticks is well past the ten quiet ones that complete a waiting read, so a message left
  // in the ring would have ended this read by now.
  system_test::RunTicks(host_, 20);
  EXPECT_FALSE(Ended(&waiting, 50));
  // CancelIo reaches only requests issued by the calling thread, so the read has to be started and
  // cancelled on the same one.
  CancelIo(device_);
  ASSERT_TRUE(Ended(&waiting));
  EXPECT_EQ(waiting.status, STATUS_CANCELLED);
}

// The command request goes to the interface of the board line in command byte 2; the
// emulation block size is checked before anything is sent.
TEST_F(IsdnmDevice, CommandRequestSendsToTheLinesInterface) {
  ASSERT_NO_FATAL_FAILURE(OpenBoardThrough(QUILLMX_WIN32_NAME));
  const ULONG line = FirstIsdnmLine();
  ASSERT_LT(line, opened_.dwLineCount);
  const uint8_t l = static_cast<uint8_t>(line);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    NTSTATUS status;
    bool sent;
  };
  const Case cases[] = {
      {"a command", {0, 7, l, 0, 1, 2}, STATUS_SUCCESS, true},
      {"block size 1", {0, EMUL_SIZE_10MS, l, 0, 1, 0, 0, 0}, STATUS_INVALID_PARAMETER, false},
      {"block size 4097", {0, EMUL_SIZE_10MS, l, 0, 0x01, 0x10, 0, 0}, STATUS_INVALID_PARAMETER, false},
      {"block size 2029, more than one packet carries", {0, EMUL_SIZE_10MS, l, 0, 0xED, 0x07, 0, 0},
       STATUS_INVALID_PARAMETER, false},
      {"block size 2028", {0, EMUL_SIZE_10MS, l, 0, 0xEC, 0x07, 0, 0}, STATUS_SUCCESS, true},
      {"a line beyond the board's", {0, 7, 255, 0}, STATUS_SUCCESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Command(Handle(), c.bytes), c.status);
    const std::vector<Received> got = Take();
    ASSERT_EQ(got.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(got[0].resource, map_.lines[line].resource);
      std::vector<uint8_t> padded = c.bytes;
      padded.resize((padded.size() + 3) & ~size_t{3});
      EXPECT_EQ(got[0].payload, padded);
    }
  }
  TIsdnmCommand command{};
  command.dwBoardHandle = Handle();
  command.dwSize = ISDNM_COMMAND_MAX + 1;
  EXPECT_EQ(Control(IOCTL_ISDNM_COMMAND, &command, sizeof(command), nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Command(9, {0, 7, l, 0}), STATUS_INVALID_HANDLE);
}

// Play data written to an ISDNM line's voice device go to the board as emulation: a start,
// one data packet of the line's block size per tick, and a stop when the ring runs dry.
TEST_F(IsdnmDevice, EmulationSendsThePlayDataBlockByBlockAtTheLinesBlockSize) {
  ASSERT_NO_FATAL_FAILURE(OpenBoardThrough(QUILLMX_WIN32_NAME));
  const ULONG line = FirstIsdnmLine();
  ASSERT_LT(line, opened_.dwLineCount);
  const uint8_t l = static_cast<uint8_t>(line);
  constexpr uint32_t kBlock = 2028;  // above what older builds cut blocks to
  ASSERT_EQ(Command(Handle(), {0, EMUL_SIZE_10MS, l, 0, kBlock & 0xFF, kBlock >> 8, 0, 0}), STATUS_SUCCESS);
  Take();
  system_test::VoiceDevice device(Handle(), line);
  ASSERT_TRUE(device.ok()) << device.error();
  std::vector<uint8_t> data(2 * kBlock + 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  system_test::VoiceDevice::Io write;
  device.StartWrite(&write, 32768, 1, data);
  system_test::VoiceDevice::Wait(&write);
  ASSERT_EQ(write.status(), STATUS_SUCCESS);
  ASSERT_EQ(write.bytes(), data.size());

  const std::vector<Received> got = Take();
  const auto word = [](const Received& r) {
    uint32_t w = 0;
    if (r.payload.size() >= 4) std::memcpy(&w, r.payload.data(), 4);
    return w;
  };
  const uint32_t lineBits = uint32_t(l) << 16;
  // The start leaves with the request's commands, the blocks with the DPC's: either may
  // reach the board first within the tick.
  std::vector<uint32_t> controls;
  std::vector<Received> blocks;
  for (const Received& r : got) {
    if (word(r) == (0x07000000u | lineBits | 0x0100u)) {
      blocks.push_back(r);
    } else {
      controls.push_back(word(r));
    }
  }
  EXPECT_EQ(controls, (std::vector<uint32_t>{0x40000000u | lineBits | 0x0A00u, 0x40000000u | lineBits | 0x0B00u}));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(word(got.back()), 0x40000000u | lineBits | 0x0B00u) << "the stop comes when the ring runs dry";
  ASSERT_EQ(blocks.size(), 2u) << "what is left is less than a block";
  for (size_t b = 0; b < blocks.size(); ++b) {
    ASSERT_EQ(blocks[b].payload.size(), 4u + kBlock);
    EXPECT_TRUE(std::equal(blocks[b].payload.begin() + 4, blocks[b].payload.end(), data.begin() + b * kBlock)) << b;
  }
}

}  // namespace
