// Fuzz target of what a board sends the driver: a block of packets taken the way the DPC
// takes what an exchange brought in (first input byte even), or a resource map parsed the
// way board open parses its configuration receipts (odd). The driver is loaded once into
// the in-process kernel with one board slot set up as an open board leaves it. The reader
// must never read past the bytes received, the tables never overflow, and no verifier
// report may come.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <qk/clock.h>
#include <qk/dpc.h>
#include <qk/loader.h>
#include <qk/verifier.h>

#include "board_checks.h"
#include "board_resources.h"
#include "command_queue.h"
#include "driver_state.h"
#include "in_stream.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

constexpr ULONG kSlot = 0;
constexpr ULONG kLines = 8;
constexpr ULONG kRxSize = 0x8000;
constexpr ULONG kPoolTag = 0x7A465351;  // "QSFz" in memory

struct Rig {
  PDRIVER_OBJECT driver = nullptr;
  PUCHAR lpbRx = nullptr;
};
Rig* g_rig;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "fuzz_board_stream: %s\n", why);
  std::abort();
}

void SetUp() {
  qk::ClockUseVirtual();
  qk::DpcSetManual(true);
  qk::VerifierSetHandler([](const qk::VerifierReport& report) { Fail(report.Text().c_str()); });
  g_rig = new Rig;
  if (qk::LoadDriver(DriverEntry, u"QuillMX", &g_rig->driver) != STATUS_SUCCESS) Fail("the driver did not load");
  TBoard& board = g_lpMainExt->Boards[kSlot];
  board.lpMainExt = g_lpMainExt;
  board.dwState = BOARD_STATE_RUNNING;
  board.dwMaxLines = kLines;
  g_rig->lpbRx = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kRxSize, kPoolTag));
  board.lpbIoRxBuffer = g_rig->lpbRx;
  board.dwIoRxBufferSize = kRxSize;
  for (ULONG i = 0; i < kLines; ++i) {
    dwOpenMemBlock(&board.Lines[i].mbRecLineBuf, LINE_RING_SIZE);
    board.Lines[i].bKind = LINE_KIND_FXS;
  }
  dwOpenMemBlock(&board.mbDpcTmsQueue, COMMAND_RING_SIZE);
  board.dwHandle = kSlot;
}

void TakeBlock(const uint8_t* data, size_t size) {
  TBoard& board = g_lpMainExt->Boards[kSlot];
  const ULONG dwBytes = static_cast<ULONG>(size < kRxSize - 4 ? size : kRxSize - 4);
  std::memcpy(board.lpbIoRxBuffer, &dwBytes, 4);
  std::memcpy(board.lpbIoRxBuffer + 4, data, dwBytes);
  board.dwIoBufferReadedInBytes = dwBytes + 4;
  board.dwIoRxReadOffset = 4;
  TBoardSpinLock lock;
  AcquireBoardSpinLock(g_lpMainExt, kSlot, &lock);
  EnterDpcContext(g_lpMainExt);
  for (int call = 0; call < 4 && board.dwIoRxReadOffset < board.dwIoBufferReadedInBytes; ++call) {
    const ULONG dwBefore = board.dwIoRxReadOffset;
    dwHandleInStream(g_lpMainExt, kSlot);
    if (board.dwIoRxReadOffset <= dwBefore && board.dwIoRxReadOffset < board.dwIoBufferReadedInBytes) {
      Fail("the reader did not move on");
    }
  }
  LeaveDpcContext(g_lpMainExt);
  ReleaseBoardSpinLock(g_lpMainExt, kSlot, &lock);
  if (board.dwIoRxReadOffset > board.dwIoBufferReadedInBytes) Fail("read past the bytes received");
  EmptyMemBlock(&board.mbDpcTmsQueue);
  for (ULONG i = 0; i < kLines; ++i) EmptyMemBlock(&board.Lines[i].mbRecLineBuf);
}

void ParseMap(const uint8_t* data, size_t size) {
  TBoard& board = g_lpMainExt->Boards[kSlot];
  const size_t count = std::min<size_t>(size / sizeof(TBoardResource), QUILLMX_BOARD_RESOURCES);
  std::memcpy(board.Resources, data, count * sizeof(TBoardResource));
  UCHAR abKinds[QUILLMX_MAX_LINES];
  board.dwH100Lines = size % 2;
  dwParseBoardResources(&board, static_cast<ULONG>(count), abKinds);
  if (board.dwMaxLines > QUILLMX_MAX_LINES || board.dwAtticCount > QUILLMX_MAX_ATTICS ||
      board.dwE1AtticCount > E1_MAX_ATTICS || board.Tsp.dwTmsCount > TMS_MAX_COUNT ||
      board.dwVoiceResourceCount > QUILLMX_VOICE_RESOURCES || board.dwE1TsCount > QUILLMX_MAX_LINES) {
    Fail("a table overflowed");
  }
  board.dwMaxLines = kLines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_rig == nullptr) SetUp();
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    TakeBlock(data + 1, size - 1);
  } else {
    ParseMap(data + 1, size - 1);
  }
  return 0;
}

// Frees what the target built and unloads the driver (the verifier checks for leaks).
extern "C" void QuillFuzzBoardStreamFinish() {
  if (g_rig == nullptr) return;
  TBoard& board = g_lpMainExt->Boards[kSlot];
  board.dwHandle = QUILLMX_INVALID_HANDLE;
  for (ULONG i = 0; i < kLines; ++i) CloseMemBlock(&board.Lines[i].mbRecLineBuf);
  CloseMemBlock(&board.mbDpcTmsQueue);
  board.lpbIoRxBuffer = nullptr;
  board.dwState = BOARD_STATE_FREE;
  ExFreePool(g_rig->lpbRx);
  qk::DpcDrain();
  qk::UnloadDriver(g_rig->driver);
  qk::VerifierSetHandler({});
  qk::DpcSetManual(false);
  delete g_rig;
  g_rig = nullptr;
}
