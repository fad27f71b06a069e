#include "h100_bus.h"

#include "command_queue.h"

namespace {

constexpr ULONG kTerminatorOn = 0x89010000;
constexpr ULONG kTerminatorOff = 0x89000000;

}  // namespace

NTSTATUS dwSelectH100MasterBoard(TMainExt* lpMainExt) {
  UNREFERENCED_PARAMETER(lpMainExt);
  return STATUS_SUCCESS;
}

NTSTATUS dwSetH100BoardMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwMode) {
  lpMainExt->Boards[dwSlot].bH100Master = dwMode == H100_MODE_MASTER ? 1 : 0;
  return STATUS_SUCCESS;
}

void dwResetH100ClockModes(TMainExt* lpMainExt) { UNREFERENCED_PARAMETER(lpMainExt); }

NTSTATUS dwSetH100Terminator(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn) {
  const ULONG dwWord = blOn ? kTerminatorOn : kTerminatorOff;
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, 0, &dwWord, 1);
}
