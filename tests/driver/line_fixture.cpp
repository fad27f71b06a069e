/*
 * Builds the board the line tests run against, feeds receipts into it and reads back the commands
 * it queued. SetUp gives the board its DSP budget and fills in its lines once the base fixture has
 * run. Receipt and ByteReceipt pack a receipt's first word and pass it to Receive, which lends the
 * rx_ buffer to the board for a single in-stream pass. Take drains a command ring, and TearDown
 * resets the board before the base fixture's own TearDown.
 */
#include "line_fixture.h"

#include "board_checks.h"
#include "command_queue.h"
#include "in_stream.h"
#include "line_params.h"
#include "tsp_control.h"
#include "tsp_resources.h"

namespace qmx {

namespace {

constexpr BYTE kLineKinds[kBoardLines] = {LINE_KIND_FXS,  LINE_KIND_FXO,   LINE_KIND_FXOM,  LINE_KIND_ACCU,
                                          LINE_KIND_E1TS, LINE_KIND_E1MON, LINE_KIND_ISDNM, LINE_KIND_H100};

// One main DSP with room for every line's ICOS and voice resources.
void GiveBoardDspBudget(TBoard* board) {
  board->Tsp.dwTspVersion = 1;
  board->Tsp.dwTmsCount = 1;
  InitTspControl(&board->Tsp);
  const ULONG weights[][2] = {{0x0101, 2000}, {0x0200, 32}, {0x0300, 32}, {0x0400, 32}};
  for (const auto& w : weights) dwSetWeightMap(board, 0, w[0], w[1]);
  for (ULONG i = 1; i <= 7; ++i) dwSetWeightMap(board, 0, 0x0200 | i, 50);
  for (ULONG i = 1; i <= 8; ++i) {
    dwSetWeightMap(board, 0, 0x0300 | i, 100);
    dwSetWeightMap(board, 0, 0x0400 | i, 100);
  }
}

}  // namespace

void LineTest::SetUp() {
  DriverTest::SetUp();
  main_ = OpenOk(u"\\\\.\\QUILLMX");
  FakeOpenBoard(kLineSlot, {process_});
  TBoard& board = Board();
  board.dwMaxLines = kBoardLines;
  board.dwVoiceResourceID[kFxoVoiceResource] = 0x05706005;
  board.dwSwitchID = kSwitchAddress;
  GiveBoardDspBudget(&board);
  for (ULONG i = 0; i < kBoardLines; ++i) {
    TLine& line = board.Lines[i];
    line.dwNumber = i;
    line.bKind = kLineKinds[i];
    line.dwAddressID = 0x05301000 + i;
    // Zero is a real line number here (the FXS line), so unset resources and links need the
    // no-line value instead.
    line.dwVoiceResource = QUILLMX_NO_LINE;
    for (ULONG* link : {&line.dwSrcLinkLine, &line.dwDstLinkLine, &line.dwH100SrcLinkLine, &line.dwH100DstLinkLine,
                        &line.dwSrcLinkBoard, &line.dwDstLinkBoard, &line.dwConference}) {
      *link = QUILLMX_NO_LINE;
    }
    // The parameters depend on the kind, so bKind has to be set before this call.
    InitLineParameters(&line.Params, line.bKind);
  }
  board.Lines[kLineFxo].dwVoiceResource = kFxoVoiceResource;
  TLine& e1 = board.Lines[kLineE1];
  e1.dwOwnRealLine = 1;
  e1.dwE1FirstLine = kLineE1;
  e1.dwE1EndLine = kLineE1 + 1;
  MainExt()->bInterruptConnected = 1;
}

void LineTest::TearDown() {
  MainExt()->bInterruptConnected = 0;
  Board().lpbIoRxBuffer = nullptr;
  Close(main_);
  DriverTest::TearDown();
}

NTSTATUS LineTest::Send(uint32_t code, const std::vector<uint8_t>& input, uint32_t output) {
  return Request(code, input, output).status;
}

qk::UserCompletion LineTest::Request(uint32_t code, const std::vector<uint8_t>& input, uint32_t output) {
  return Control(main_, code, input, output);
}

std::vector<uint8_t> LineInput(ULONG line, std::vector<ULONG> values, ULONG handle) {
  values.insert(values.begin(), {handle, line});
  std::vector<uint8_t> bytes(values.size() * sizeof(ULONG));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::vector<Words> LineTest::Take(TMemBlock* ring) {
  std::vector<Words> packets;
  for (;;) {
    UCHAR buffer[QUEUE_MAX_PACKET_BYTES];
    BOOLEAN bad = FALSE;
    const ULONG length = dwTakeQueuedPacket(ring, buffer, sizeof(buffer), &bad);
    EXPECT_FALSE(bad);
    if (length == 0) {
      return packets;
    }
    // The taken length includes the header, so that is subtracted before counting words.
    Words payload((length - HPI_HEADER_SIZE) / sizeof(ULONG));
    std::memcpy(payload.data(), buffer + HPI_HEADER_SIZE, payload.size() * sizeof(ULONG));
    packets.push_back(payload);
  }
}

NTSTATUS LineTest::Receive(const std::vector<ULONG>& words, ULONG sizeOverride) {
  const ULONG bytes = static_cast<ULONG>(HPI_HEADER_SIZE + words.size() * sizeof(ULONG));
  THPIHdr header{};
  // An override changes only the size the header claims; the buffer and its leading total still
  // cover the whole packet.
  header.Size = static_cast<USHORT>(sizeOverride != 0 ? sizeOverride : bytes);
  header.bClass = HPI_CLASS_LINE;
  rx_.assign(sizeof(ULONG) + bytes, 0);
  const ULONG total = bytes;
  std::memcpy(rx_.data(), &total, sizeof(total));
  std::memcpy(rx_.data() + sizeof(ULONG), &header, sizeof(header));
  std::memcpy(rx_.data() + sizeof(ULONG) + HPI_HEADER_SIZE, words.data(), words.size() * sizeof(ULONG));
  TBoard& board = Board();
  board.lpbIoRxBuffer = rx_.data();
  board.dwIoRxBufferSize = static_cast<ULONG>(rx_.size());
  board.dwIoBufferReadedInBytes = static_cast<ULONG>(rx_.size());
  // Reading starts behind the leading total, at the packet header.
  board.dwIoRxReadOffset = sizeof(ULONG);
  TBoardSpinLock lock;
  AcquireBoardSpinLock(MainExt(), kLineSlot, &lock);
  EnterDpcContext(MainExt());
  const NTSTATUS status = dwHandleInStream(MainExt(), kLineSlot);
  LeaveDpcContext(MainExt());
  ReleaseBoardSpinLock(MainExt(), kLineSlot, &lock);
  // The next call refills rx_ and may move its storage, so the board must not keep this pointer.
  board.lpbIoRxBuffer = nullptr;
  return status;
}

NTSTATUS LineTest::Receipt(ULONG type, ULONG code, ULONG resource, std::vector<ULONG> data) {
  // Type 0x01, code 2 and resource 1 give 0x02010001.
  data.insert(data.begin(), code << 24 | type << 16 | resource);
  return Receive(data);
}

NTSTATUS LineTest::ByteReceipt(ULONG type, ULONG code, ULONG resource, const std::vector<uint8_t>& bytes) {
  // Rounds up to whole words: 11 bytes take 3 words, and the zero padding byte stays outside the
  // size passed to Receive.
  std::vector<ULONG> data((bytes.size() + 3) / 4);
  std::memcpy(data.data(), bytes.data(), bytes.size());
  data.insert(data.begin(), code << 24 | type << 16 | resource);
  return Receive(data, static_cast<ULONG>(HPI_HEADER_SIZE + sizeof(ULONG) + bytes.size()));
}

}  // namespace qmx
