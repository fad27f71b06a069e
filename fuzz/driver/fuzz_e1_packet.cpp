// Fuzz target of E1 call control's packet dispatcher. The driver is loaded once into the
// in-process kernel with one open board of two E1 trunks of four time slots each, in varying
// call states; each input is a list of class-10 packets of any size and content, addressed
// to the trunks, the time slots or elsewhere, handed over as the DPC hands them (under the
// board's spin lock, in the DPC's context), each in a buffer of exactly its own length. After
// every packet: every text field of every status block NUL-terminated within its size, the
// number counts within their fields, every call state one of the known ones, every line's
// time-slot entry one of the table's, and every message the dispatcher queued one the DPC
// can take.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <quill/e1_records.h>
#include <quill/hpi_header.h>

#include "board_checks.h"
#include "command_queue.h"
#include "dpc_packet_fuzz.h"
#include "driver_state.h"
#include "e1_call_control.h"
#include "e1_ccp.h"
#include "line_params.h"

namespace {

constexpr ULONG kSlot = 0;
constexpr ULONG kLines = 8;
constexpr ULONG kSlotsPerTrunk = 4;
constexpr ULONG kTrunkResource = 0x420000;
constexpr ULONG kSlotResource = 0x530000;
constexpr size_t kMaxPackets = 32;
constexpr UCHAR kTypes[] = {E1_CCP_ALERTING, E1_CCP_SETUP, E1_CCP_CONNECT, E1_CCP_SETUP_ACK, E1_CCP_RELEASE,
                            E1_CCP_RESTART_ACK, E1_CCP_RELEASE_COMPLETE, E1_CCP_INFORMATION, 0x02, 0x03, 0x04,
                            0x05, 0x0A};
constexpr UCHAR kSubProtocols[] = {E1_SUBPROTOCOL_CCP, E1_SUBPROTOCOL_LINE, E1_SUBPROTOCOL_TRACE};
constexpr ULONG kStates[] = {0, 1, 3, 4, 5, 6, 7, 8};

using dpc_fuzz::Input;

PDRIVER_OBJECT g_driver = nullptr;

[[noreturn]] void Fail(const char* what) { dpc_fuzz::Fail("fuzz_e1_packet", what); }

TBoard& Board() { return g_lpMainExt->Boards[kSlot]; }

void OpenFakeBoard() {
  TBoard& board = Board();
  board.dwState = BOARD_STATE_RUNNING;
  board.lpMainExt = g_lpMainExt;
  board.dwMaxLines = kLines;
  board.dwE1Signalling = E1_SIGNALLING_SS7;
  board.dwE1ChannelCount = kLines;
  board.dwE1AtticCount = 1;
  board.E1Attics[0].dwTrunkCount = 2;
  for (ULONG t = 0; t < 2; ++t) {
    TE1Line& trunk = board.E1Attics[0].Lines[t];
    trunk.dwResourceWord = trunk.dwControlAddress = kTrunkResource + t;
    trunk.dwFirstLine = t * kSlotsPerTrunk;
    trunk.dwEndLine = (t + 1) * kSlotsPerTrunk;
  }
  board.dwE1TsCount = kLines;
  if (dwOpenMemBlock(&board.mbDpcTmsQueue, COMMAND_RING_SIZE) == 0 ||
      dwOpenMemBlock(&board.mbIoctlTmsQueue, COMMAND_RING_SIZE) == 0) {
    Fail("no memory for the command rings");
  }
  for (ULONG i = 0; i < kLines; ++i) {
    board.E1TsInfo[i] = TE1TsInfo{i, kSlotResource + i, 0, i / kSlotsPerTrunk};
    TLine& line = board.Lines[i];
    line.dwNumber = i;
    line.bKind = LINE_KIND_E1TS;
    line.dwVoiceResource = QUILLMX_NO_LINE;
    line.dwSrcLinkLine = line.dwDstLinkLine = QUILLMX_NO_LINE;
    line.dwE1FirstLine = board.E1Attics[0].Lines[i / kSlotsPerTrunk].dwFirstLine;
    line.dwE1EndLine = board.E1Attics[0].Lines[i / kSlotsPerTrunk].dwEndLine;
    InitLineParameters(&line.Params, line.bKind);
  }
  board.dwHandle = kSlot;
}

void Start() {
  dpc_fuzz::LoadDriver("fuzz_e1_packet", &g_driver);
  OpenFakeBoard();
}

// The lines' calls as the input says: state, CRN, whether the call has its slot, flags.
void SetLines(Input& in) {
  TBoard& board = Board();
  for (ULONG i = 0; i < kLines; ++i) {
    TLine& line = board.Lines[i];
    line.dwE1CallState = kStates[in.Byte() % (sizeof(kStates) / sizeof(kStates[0]))];
    line.dwCrn = in.Byte() % 4;
    const uint8_t flags = in.Byte();
    line.lpE1TsInfo = (flags & 1) != 0 ? &board.E1TsInfo[(i + (flags >> 4)) % kLines] : nullptr;
    line.dwAddressID = line.lpE1TsInfo != nullptr ? line.lpE1TsInfo->dwResourceID : 0;
    line.dwOwnRealLine = (flags & 2) != 0 ? 1 : 0;
    line.dwE1ManualAlerting = (flags & 4) != 0 ? 1 : 0;
    line.dwE1ProgressInd = (flags & 8) != 0 ? 7 : 0;
    line.Status.dwState = (flags & 0x40) != 0 ? ULONG(LINE_STATUS_ACTIVE) : 0u;
  }
  board.E1Attics[0].Lines[1].dwOptionWord = in.Byte() & 1;
}

BOOLEAN blTerminated(const CHAR* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void CheckLines() {
  const TBoard& board = Board();
  for (ULONG i = 0; i < kLines; ++i) {
    const TLine& line = board.Lines[i];
    const TLineStatus& s = line.Status;
    if (!blTerminated(s.szCallerNumber, sizeof(s.szCallerNumber)) ||
        !blTerminated(s.szCallingNumber, sizeof(s.szCallingNumber)) ||
        !blTerminated(s.szDialDigits, sizeof(s.szDialDigits)) ||
        !blTerminated(s.szDtmfDigits, sizeof(s.szDtmfDigits))) {
      Fail("a status text field without its NUL");
    }
    if (line.dwCalledNumberLength >= sizeof(s.szDialDigits) ||
        line.dwCallingNumberLength >= sizeof(s.szCallingNumber)) {
      Fail("a number count beyond its field");
    }
    bool known = false;
    for (ULONG state : kStates) known = known || line.dwE1CallState == state;
    if (!known) {
      Fail("a call state that does not exist");
    }
    if (line.lpE1TsInfo != nullptr &&
        (line.lpE1TsInfo < board.E1TsInfo || line.lpE1TsInfo >= board.E1TsInfo + board.dwE1TsCount)) {
      Fail("a time-slot entry outside the table");
    }
  }
}

// One packet: its length (often what its length byte claims), header with an address near
// the board's trunks and slots, then a payload head of a known sub-protocol and type, items.
std::vector<uint8_t> BuildPacket(Input& in) {
  const uint8_t lengthKind = in.Byte();
  const size_t length = lengthKind < 200 ? lengthKind % 48 + 12 : (lengthKind % 4) * 256 + in.Byte();
  std::vector<uint8_t> packet(length);
  for (uint8_t& byte : packet) {
    byte = in.Byte();
  }
  const uint8_t pick = in.Byte();
  const ULONG resource = pick < 64   ? kTrunkResource + pick % 3
                         : pick < 224 ? kSlotResource + pick % (kLines + 2)
                                      : static_cast<ULONG>(in.Byte()) << 8 | in.Byte();
  if (length >= HPI_HEADER_SIZE) {
    THPIHdr header{};
    header.Size = static_cast<USHORT>(length);
    header.bClass = HPI_CLASS_E1;
    header.dwAddress = dwHpiAddress(resource, kSlot);
    header.dwAddress2 = dwHpiAddress2(header.dwAddress);
    std::memcpy(packet.data(), &header, sizeof(header));
  }
  if (length >= HPI_HEADER_SIZE + 8) {
    uint8_t* payload = packet.data() + HPI_HEADER_SIZE;
    const uint8_t shape = in.Byte();
    if (shape < 200) payload[0] = static_cast<uint8_t>(length - HPI_HEADER_SIZE);
    if (shape < 240) payload[1] = kSubProtocols[shape % sizeof(kSubProtocols)];
    payload[7] = kTypes[in.Byte() % sizeof(kTypes)];
    payload[4] = in.Byte() % 4;
    payload[5] = 0;
  }
  return packet;
}

void DrainRings() { dpc_fuzz::DrainRings("fuzz_e1_packet", Board(), "a message queued a packet the DPC cannot take"); }

void Dispatch(Input& in) {
  const std::vector<uint8_t> packet = BuildPacket(in);
  dpc_fuzz::DispatchAsDpc(kSlot, packet, [](uint8_t* lpPacket, ULONG dwLength) {
    return dwDispatchE1Packet(g_lpMainExt, kSlot, lpPacket, dwLength);
  });
  CheckLines();
  Board().dwPassErrorState = 0;  // each packet here stands for a DPC pass of its own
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
extern "C" void QuillFuzzE1PacketFinish() {
  if (g_driver == nullptr) {
    return;
  }
  dpc_fuzz::Finish("fuzz_e1_packet", Board(), &g_driver);
}
