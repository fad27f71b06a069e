#include "e1_requests.h"

#include <quill/e1_records.h>
#include <quill/enums.h>

#include "board_checks.h"
#include "line_request_base.h"

namespace {

void FillHardwareInfo(const TBoard& Board, TE1HardwareInfo* lpInfo) {
  lpInfo->dwAtticCount = Board.dwE1AtticCount;
  for (ULONG a = 0; a < Board.dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    const ULONG dwTrunks = Board.E1Attics[a].dwTrunkCount;
    lpInfo->dwAtticKind[a] = dwTrunks == 1 ? E1_ATTIC_KIND_ONE_TRUNK : E1_ATTIC_KIND_TWO_TRUNKS;
    lpInfo->dwE1LineCount[a] = dwTrunks;
  }
}

}  // namespace

// The one E1 request that works before the interrupt is connected: programs read it while
// they open the board.
NTSTATUS dwIoctlGetE1HardwareInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwInputWord(lpRequest, 0), &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TE1HardwareInfo Info{};
  const BOOLEAN blHasE1 = lpBoard->dwE1ChannelCount != 0;
  if (blHasE1) {
    FillHardwareInfo(*lpBoard, &Info);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  if (blHasE1) {
    RtlCopyMemory(lpRequest->lpBuffer, &Info, sizeof(Info));
    lpRequest->dwInformation = sizeof(Info);
  }
  return STATUS_SUCCESS;
}
