// Fuzz target of the line receipt dispatcher. The driver is loaded once into the in-process
// kernel with one open board of eight lines, one of each kind, in varying line states,
// caller-ID modes, record modes (fax ones among them) and play rings; each input is a list
// of class-0 packets of any size and content, handed to the dispatcher as the DPC hands
// them (under the board's spin lock, in the DPC's context), each in a buffer of exactly its
// own length. After every packet: no write outside the record of the line it concerns (but
// for the board-failure bit), every text field of every status block NUL-terminated within
// its size, the digit counts within their fields, and every command the receipts queued
// one the DPC can take.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <quill/hpi_header.h>

#include "board_checks.h"
#include "command_queue.h"
#include "dpc_packet_fuzz.h"
#include "driver_state.h"
#include "line_params.h"
#include "line_receipts.h"

namespace {

constexpr ULONG kSlot = 0;
constexpr ULONG kLines = 8;
constexpr size_t kMaxPackets = 32;
constexpr ULONG kVoiceResources[kLines] = {QUILLMX_NO_LINE, 5, QUILLMX_NO_LINE, 9,
                                           QUILLMX_NO_LINE, QUILLMX_NO_LINE, 12, QUILLMX_NO_LINE};
constexpr BYTE kKinds[kLines] = {LINE_KIND_FXS,  LINE_KIND_FXO,   LINE_KIND_FXOM,  LINE_KIND_ACCU,
                                 LINE_KIND_E1TS, LINE_KIND_E1MON, LINE_KIND_ISDNM, LINE_KIND_H100};
constexpr UCHAR kTypes[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0F};
constexpr ULONG kRecordModes[] = {0, 1, 17, 18};  // none, a codec, fax receive, fax transmit

using dpc_fuzz::Input;

PDRIVER_OBJECT g_driver = nullptr;

[[noreturn]] void Fail(const char* what) { dpc_fuzz::Fail("fuzz_line_receipt", what); }

TBoard& Board() { return g_lpMainExt->Boards[kSlot]; }

void OpenFakeBoard() {
  TBoard& board = Board();
  board.dwState = BOARD_STATE_RUNNING;
  board.lpMainExt = g_lpMainExt;
  board.dwMaxLines = kLines;
  board.dwFxoLines = 2;
  for (ULONG i = 0; i < QUILLMX_VOICE_RESOURCES; ++i) {
    board.dwVoiceResourceID[i] = 0x05706000 + i;
  }
  if (dwOpenMemBlock(&board.mbDpcTmsQueue, COMMAND_RING_SIZE) == 0 ||
      dwOpenMemBlock(&board.mbIoctlTmsQueue, COMMAND_RING_SIZE) == 0) {
    Fail("no memory for the command rings");
  }
  for (ULONG i = 0; i < kLines; ++i) {
    TLine& line = board.Lines[i];
    if (dwOpenMemBlock(&line.mbRecLineBuf, LINE_RING_SIZE) == 0 ||
        dwOpenMemBlock(&line.mbPlayLineBuf, LINE_RING_SIZE) == 0) {
      Fail("no memory for the line rings");
    }
    line.dwNumber = i;
    line.bKind = kKinds[i];
    line.dwAddressID = 0x05301000 + i;
    line.dwVoiceResource = kVoiceResources[i];
    line.dwSrcLinkLine = line.dwDstLinkLine = QUILLMX_NO_LINE;
    InitLineParameters(&line.Params, line.bKind);
  }
  TLine& e1 = board.Lines[4];
  e1.dwOwnRealLine = 1;
  e1.dwE1FirstLine = 4;
  e1.dwE1EndLine = 5;
  board.dwHandle = kSlot;
}

void Start() {
  dpc_fuzz::LoadDriver("fuzz_line_receipt", &g_driver);
  OpenFakeBoard();
}

// The lines' states, caller-ID and record modes and fax play data as the input says.
void SetLines(Input& in) {
  for (ULONG i = 0; i < kLines; ++i) {
    TLine& line = Board().Lines[i];
    const ULONG state = in.Byte();
    line.Status.dwState = state << (in.Byte() % 4 * 8);
    line.Params.dwAonMode = in.Byte() % 8;
    const uint8_t flags = in.Byte();
    line.dwRecMode = line.dwCurRecMode = kRecordModes[(flags >> 4) % 4];
    line.dwPlayMode = line.dwRecMode == kRecordModes[3] && (flags & 0x40) != 0 ? line.dwRecMode : 0;
    line.Fax.blWaitNextDcs = (flags & 0x80) != 0;
    EmptyMemBlock(&line.mbRecLineBuf);
    EmptyMemBlock(&line.mbPlayLineBuf);
    if ((flags & 0x08) != 0) {
      // A fax stream waits to be sent: a page marker, DCS, data and a page delimiter.
      static const UCHAR kStream[] = {'*', 'D', 'C', 'S', 1, 2, 3, 4, 9, 9, 9, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x40};
      _dwWriteMemBlock(&line.mbPlayLineBuf, kStream, in.Byte() % sizeof(kStream), 1);
    }
    line.dwDigitFlag = flags & 1;
  }
}

BOOLEAN blTerminated(const CHAR* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void CheckLine(const TLine& line) {
  const TLineStatus& s = line.Status;
  if (!blTerminated(s.szCallerNumber, sizeof(s.szCallerNumber)) ||
      !blTerminated(s.szCallerName, sizeof(s.szCallerName)) ||
      !blTerminated(s.szCallingNumber, sizeof(s.szCallingNumber)) ||
      !blTerminated(s.szDialDigits, sizeof(s.szDialDigits)) ||
      !blTerminated(s.szDtmfDigits, sizeof(s.szDtmfDigits))) {
    Fail("a status text field without its NUL");
  }
  if (line.dwPulseDigitCount >= sizeof(s.szDialDigits) || line.dwDtmfDigitCount >= sizeof(s.szDtmfDigits)) {
    Fail("a digit count beyond its field");
  }
}

// The lines a receipt may change: the line of its resource number, or the line that holds
// the voice resource of that number.
bool blMayChange(ULONG line, ULONG resource) { return line == resource || kVoiceResources[line] == resource; }

// Board and lines after the receipt, against a copy from before it.
void CheckWrites(const TBoard& before, ULONG resource) {
  const TBoard& after = Board();
  for (ULONG i = 0; i < QUILLMX_MAX_LINES; ++i) {
    if (i < kLines && blMayChange(i, resource)) {
      continue;
    }
    TLine a = after.Lines[i];
    TLine b = before.Lines[i];
    a.Status.dwEvents &= ~LINE_STATUS_BOARD_FAILED;
    a.Status.dwState &= ~LINE_STATUS_BOARD_FAILED;
    b.Status.dwEvents &= ~LINE_STATUS_BOARD_FAILED;
    b.Status.dwState &= ~LINE_STATUS_BOARD_FAILED;
    if (std::memcmp(&a, &b, sizeof(a)) != 0) {
      Fail("a receipt changed another line's record");
    }
  }
  const size_t linesAt = offsetof(TBoard, Lines);
  const size_t linesEnd = linesAt + sizeof(TBoard::Lines);
  const size_t ringAt = offsetof(TBoard, mbDpcTmsQueue);
  const auto* a = reinterpret_cast<const uint8_t*>(&after);
  const auto* b = reinterpret_cast<const uint8_t*>(&before);
  if (std::memcmp(a, b, ringAt) != 0 ||
      std::memcmp(a + ringAt + sizeof(TMemBlock), b + ringAt + sizeof(TMemBlock),
                  linesAt - ringAt - sizeof(TMemBlock)) != 0 ||
      std::memcmp(a + linesEnd, b + linesEnd, sizeof(TBoard) - linesEnd) != 0) {
    Fail("a receipt changed the board record");
  }
  for (ULONG i = 0; i < kLines; ++i) {
    CheckLine(after.Lines[i]);
  }
}

// One packet: its length (often the length its header claims), header, receipt word 0 with
// a known type and a resource near the board's lines, then data.
std::vector<uint8_t> BuildPacket(Input& in, ULONG* lpdwResource) {
  const uint8_t lengthKind = in.Byte();
  const size_t length = lengthKind < 200 ? lengthKind % 64 + 12 : (lengthKind % 8) * 160 + in.Byte();
  std::vector<uint8_t> packet(length);
  for (uint8_t& byte : packet) {
    byte = in.Byte();
  }
  if (length >= HPI_HEADER_SIZE + 4) {
    const uint8_t kind = in.Byte();
    const ULONG type = kind < 240 ? kTypes[kind % sizeof(kTypes)] : in.Byte();
    const uint8_t pick = in.Byte();
    const ULONG resource = pick < 224 ? pick % 14 : (static_cast<ULONG>(in.Byte()) << 8 | in.Byte());
    const ULONG word0 = static_cast<ULONG>(packet[15]) << 24 | type << 16 | resource;
    std::memcpy(packet.data() + HPI_HEADER_SIZE, &word0, sizeof(word0));
    *lpdwResource = resource;
  }
  return packet;
}

void DrainRings() { dpc_fuzz::DrainRings("fuzz_line_receipt", Board(), "a receipt queued a packet the DPC cannot take"); }

void Dispatch(Input& in) {
  ULONG resource = 0xFFFFFFFF;
  const std::vector<uint8_t> packet = BuildPacket(in, &resource);
  const auto before = std::make_unique<TBoard>(Board());
  g_lpMainExt->dwIrqCount = in.Byte();
  const NTSTATUS status = dpc_fuzz::DispatchAsDpc(kSlot, packet, [](uint8_t* lpPacket, ULONG dwLength) {
    return dwDispatchPacket(g_lpMainExt, kSlot, lpPacket, dwLength);
  });
  if (status != STATUS_SUCCESS) {
    Fail("a receipt failed while the device error state was clear");
  }
  // A board-failure receipt latches the failure for the rest of its DPC pass; each packet
  // here stands for a pass of its own.
  Board().dwPassErrorState = 0;
  CheckWrites(*before, resource);
  g_lpMainExt->dwDeviceErrorState = 0;
  DrainRings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_driver == nullptr) {
    Start();
  }
  Input in{data, size};
  SetLines(in);
  for (size_t n = 0; n < kMaxPackets && in.More(); ++n) {
    Dispatch(in);
  }
  return 0;
}

// Closes the board and unloads the driver, whose verifier then checks for leaks. For the
// smoke test; a fuzzing run just exits.
extern "C" void QuillFuzzLineReceiptFinish() {
  if (g_driver == nullptr) {
    return;
  }
  dpc_fuzz::Finish("fuzz_line_receipt", Board(), &g_driver);
}
