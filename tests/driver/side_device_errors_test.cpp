// The error paths of the side devices on the simulated default machine: the raw E1 channel,
// the tracer and the ISDNM device, fed through the DPC's stream exchange. Packets that the
// firmware would not send are put where the last exchange leaves the DSP's answer.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <qboard/board.h>
#include <qboard/firmware.h>
#include <qboard/packet.h>
#include <qboard/resource_map.h>
#include <quill/e1_records.h>
#include <quill/hpi_header.h>
#include <quill/ioctl_codes.h>
#include <quill/isdnm_records.h>
#include <quill/log_records.h>

#include "board_fixture.h"
#include "monitor_log.h"
#include "ring_device.h"
#include "tracer_device.h"

namespace qmx {
namespace {

using ByteVec = std::vector<uint8_t>;

constexpr ULONG kNxSlot = 1;

// One packet of the stride the DPC walks: header, payload, padding bytes as given.
ByteVec Packet(uint16_t size, uint8_t packetClass, uint32_t address, const ByteVec& payload, uint8_t pad = 0) {
  const size_t stride = (size_t{size} + 3) & ~size_t{3};
  ByteVec bytes(stride, pad);
  const THPIHdr header{size, packetClass, 0, address, dwHpiAddress2(address)};
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!payload.empty()) {
    std::memcpy(bytes.data() + sizeof header, payload.data(), std::min(payload.size(), size_t{size} - sizeof header));
  }
  return bytes;
}

class SideDeviceErrors : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    StartMachine(qboard::DefaultMachine());
    OpenOkBoard(0);
    OpenOkBoard(1);
    ASSERT_EQ(StartInterrupt(), STATUS_SUCCESS);
    Ticks(10);
    QuillMxSetLogSink([](PVOID context, PCSTR text) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
                      &log_);
  }
  void TearDown() override {
    QuillMxSetLogSink(nullptr, nullptr);
    BoardTest::TearDown();
  }
  TBoard& Nx() { return MainExt()->Boards[kNxSlot]; }
  // Puts a block of packets where the last exchange leaves the DSP's answer; the next pass
  // takes it first.
  void InjectRx(const ByteVec& packets) {
    TBoard& board = Nx();
    ASSERT_LE(packets.size() + 4, board.dwIoRxBufferSize);
    const uint32_t total = static_cast<uint32_t>(packets.size());
    std::memcpy(board.lpbIoRxBuffer, &total, 4);
    std::memcpy(board.lpbIoRxBuffer + 4, packets.data(), packets.size());
    board.dwIoBufferReadedInBytes = total + 4;
    board.dwIoRxReadOffset = 4;
  }
  bool Logged(const std::string& text) const { return std::find(log_.begin(), log_.end(), text) != log_.end(); }
  NTSTATUS RawMode(ULONG on) {
    const ULONG in[2] = {kNxSlot, on};
    return Control(main_, IOCTL_SET_E1_RAW_MODE, Bytes(in), 0).status;
  }
  qk::UserCompletion RawWrite(const ByteVec& messages) {
    TWriteE1RawParams64 params{};
    params.dwBoardHandle = kNxSlot;
    params.lpBuffer = reinterpret_cast<uintptr_t>(messages.data());
    params.dwLength = static_cast<ULONG>(messages.size());
    return Control(main_, IOCTL_WRITE_E1_RAW, Bytes(params), static_cast<uint32_t>(messages.size()));
  }
  ULONG FirstLine(BYTE kind) {
    ULONG line = 0;
    while (line < Nx().dwMaxLines && Nx().Lines[line].bKind != kind) ++line;
    return line;
  }

  std::vector<std::string> log_;
};

// A receive ring that holds a packet too short for a raw message is broken: the read ends with
// nothing, dwDebug 85001, error state 0xFF03. ICOS command words act only in raw mode. The
// raw device of board 1 has its handle in its name.
TEST_F(SideDeviceErrors, RawE1) {
  const ULONG slot = FirstLine(LINE_KIND_E1TS);
  ASSERT_LT(slot, Nx().dwMaxLines);
  const uint32_t attach = E1_RAW_ICOS_COMMAND << 24 | 1u << 16 | slot;
  const ByteVec attachWord = Bytes(attach);
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"0xCE words with raw mode off do nothing",
       [&] {
         EXPECT_EQ(RawWrite(attachWord).status, STATUS_ILLEGAL_FUNCTION);
         EXPECT_EQ(Nx().Lines[slot].dwIcos, 0u);
       }},
      {"0xCE words in raw mode attach and detach",
       [&] {
         ASSERT_EQ(RawMode(1), STATUS_SUCCESS);
         // A call on the slot, as the program's own signalling set it up: the slot has its
         // interface and needs its resource.
         Nx().Lines[slot].Status.dwState |= LINE_STATUS_ACTIVE;
         Nx().Lines[slot].dwAddressID = Nx().E1TsInfo[0].dwResourceID;
         Nx().Lines[slot].lpE1TsInfo = &Nx().E1TsInfo[0];
         const qk::UserCompletion written = RawWrite(attachWord);
         EXPECT_EQ(written.status, STATUS_SUCCESS);
         EXPECT_EQ(written.information, 4u);
         EXPECT_NE(Nx().Lines[slot].dwIcos, 0u);
         const uint32_t detach = E1_RAW_ICOS_COMMAND << 24 | slot;
         EXPECT_EQ(RawWrite(Bytes(detach)).status, STATUS_SUCCESS);
         EXPECT_EQ(Nx().Lines[slot].dwIcos, 0u);
       }},
      {"the raw device of board 1",
       [&] {
         qk::UserFile* file = nullptr;
         EXPECT_NE(DriverTest::Open(u"\\\\.\\QUILLMXE1RAW000", &file), STATUS_SUCCESS) << "board 0 has no raw device";
         ASSERT_EQ(DriverTest::Open(u"\\\\.\\QUILLMXE1RAW010", &file), STATUS_SUCCESS);
         Close(file);
       }},
      {"a broken receive ring",
       [&] {
         InjectRx(Packet(12, HPI_CLASS_E1, 0x00420000, {}));
         Ticks(1);
         const ULONG in[2] = {kNxSlot, 0};
         const qk::UserCompletion read = Control(main_, IOCTL_READ_E1_RAW, Bytes(in), 4096);
         EXPECT_EQ(read.status, STATUS_SUCCESS);
         EXPECT_EQ(read.information, 0u);
         EXPECT_EQ(DebugData().dwDebug, ULONG(DEBUG_CODE_E1_RAW_RING_BROKEN));
         EXPECT_EQ(LastError(), 0xFF03u);
         Ticks(2);
         EXPECT_EQ(LastError(), 0u) << "the next good pass clears it";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
  }
}

// With the ring full and no reader a trace record is lost and said so; with a reader waiting
// the read completes and the record goes in on the second try.
TEST_F(SideDeviceErrors, Tracer) {
  qk::UserFile* tracer = OpenOk(u"\\\\.\\QUILLMX_TRACER");
  const ByteVec trace = Packet(1000, HPI_CLASS_BOARD_STATE, 0x00B10000, ByteVec(988, 0x5A));
  ByteVec block;
  for (int i = 0; i < 12; ++i) block.insert(block.end(), trace.begin(), trace.end());
  for (int round = 0; round < 16 && !Logged("ERROR> Tracer buffer overflow"); ++round) {
    InjectRx(block);
    Ticks(1);
  }
  EXPECT_TRUE(Logged("ERROR> Tracer buffer overflow"));
  const ULONG used = dwGetMemBlockUsed(&MainExt()->Tracer.lpContext->mbRing);

  log_.clear();
  auto pending = Read(tracer, TRACER_RING_SIZE, 11);
  EXPECT_FALSE(pending->Done()) << "the full ring holds less than the read asks";
  InjectRx(trace);
  Ticks(1);
  const qk::UserCompletion read = pending->Wait();
  EXPECT_EQ(read.status, STATUS_SUCCESS);
  EXPECT_EQ(read.information, used);
  EXPECT_FALSE(Logged("ERROR> Tracer buffer overflow")) << "the retry stored the record";
  EXPECT_GT(dwGetMemBlockUsed(&MainExt()->Tracer.lpContext->mbRing), 0u);
  Close(tracer);
}

// The ring that cannot take a message drops it and says so; a waiting read completes as soon
// as the ring holds its length; records come padded with zeros; a command record larger than
// one packet is refused whole.
TEST_F(SideDeviceErrors, Isdnm) {
  qk::UserFile* isdnm = OpenOk(u"\\\\.\\QUILLMX_ISDNM", NewProcess());
  const ULONG line = FirstLine(LINE_KIND_ISDNM);
  ASSERT_LT(line, Nx().dwMaxLines);
  const uint32_t address = Nx().Lines[line].dwAddressID;
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"padding is zeros",
       [&] {
         InjectRx(Packet(17, HPI_CLASS_ISDNM, address, {1, 2, 3, 4, 5}, 0xEE));
         Ticks(1);
         auto read = Read(isdnm, 4096, 1);
         Ticks(10);
         const qk::UserCompletion got = read->Wait();
         ASSERT_EQ(got.information, ISDNM_HEADER_SIZE + 20u);
         EXPECT_EQ(ByteVec(got.data.begin() + ISDNM_HEADER_SIZE + 17, got.data.end()), (ByteVec{0, 0, 0}));
       }},
      {"a read completes once the ring holds its length",
       [&] {
         auto read = Read(isdnm, 2 * (ISDNM_HEADER_SIZE + 20), 2);
         InjectRx(Packet(20, HPI_CLASS_ISDNM, address, {1}));
         Ticks(1);
         EXPECT_FALSE(read->Done());
         InjectRx(Packet(20, HPI_CLASS_ISDNM, address, {2}));
         Ticks(1);
         EXPECT_TRUE(read->Done()) << "without waiting for ten quiet ticks";
         EXPECT_EQ(read->Wait().status, STATUS_SUCCESS);
       }},
      {"a full ring drops the message",
       [&] {
         const ByteVec message = Packet(1000, HPI_CLASS_ISDNM, address, ByteVec(988, 7));
         ByteVec block;
         for (int i = 0; i < 12; ++i) block.insert(block.end(), message.begin(), message.end());
         for (int round = 0;
              round < 16 && !Logged("ERROR> 'DispatchIsdnmMessage'. ISDNM read message buffer overflow."); ++round) {
           InjectRx(block);
           Ticks(1);
         }
         EXPECT_TRUE(Logged("ERROR> 'DispatchIsdnmMessage'. ISDNM read message buffer overflow."));
         EXPECT_GT(dwGetMemBlockFree(&MainExt()->Isdnm.lpContext->mbRing), 0u) << "one byte always stays free";
         EXPECT_EQ(Read(isdnm, 0, 3)->Wait().status, STATUS_SUCCESS) << "a read of 0 empties the ring";
       }},
      {"a command record above 2032 bytes",
       [&] {
         const ULONG queued = dwGetMemBlockUsed(&Nx().mbIoctlTmsQueue);
         ByteVec record(ISDNM_HEADER_SIZE + 2036, 1);
         const TIsdnmMessageHeader header{ULONG(record.size()), LOG_MESSAGE_MEDIA, kNxSlot, 0};
         std::memcpy(record.data(), &header, sizeof header);
         EXPECT_EQ(Write(isdnm, record).status, STATUS_INVALID_PARAMETER);
         EXPECT_EQ(dwGetMemBlockUsed(&Nx().mbIoctlTmsQueue), queued) << "nothing of it was queued";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
  }
  Close(isdnm);
}

}  // namespace
}  // namespace qmx
