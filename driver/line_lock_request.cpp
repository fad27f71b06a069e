// IOCTL_LOCK_LINE: a locked line refuses every other line request (0xC0000055) until it is
// unlocked; the lock request itself works on a locked line. An FXS line is also locked at
// the board (0xD2 (0xF0), unlocked with 0xD2 (0)).
#include "board_checks.h"
#include "line_events.h"
#include "line_requests.h"
#include "line_request_base.h"
#include "line_status_bits.h"
#include "process_context.h"

namespace {

constexpr ULONG kFxsLockParam = 0xF0;

void MarkLock(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, BOOLEAN blLock) {
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  lpLine->dwLock = blLock ? 1 : 0;
  if (blLock) {
    SetLineBits(&lpLine->Status, LINE_STATUS_LOCKED);
  } else {
    ReportLineBitsClear(&lpLine->Status, LINE_STATUS_LOCKED);
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
}

}  // namespace

// {handle, line, lock}.
NTSTATUS dwIoctlLockLine(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwLock = dwInputWord(lpRequest, 2);
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLineRequest Request;
  Request.lpMainExt = lpMainExt;
  Request.dwSlot = dwInputWord(lpRequest, 0);
  Request.dwLine = dwInputWord(lpRequest, 1);
  dwStatus = dwIoctlLockBoard(lpMainExt, Request.dwSlot, &Request.lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (Request.dwLine >= Request.lpBoard->dwMaxLines || Request.dwLine >= QUILLMX_MAX_LINES) {
    EndLineRequest(&Request);
    return STATUS_INVALID_PARAMETER;
  }
  Request.lpLine = &Request.lpBoard->Lines[Request.dwLine];
  const BOOLEAN blLock = dwLock > 0;
  if (Request.lpLine->bKind == LINE_KIND_FXS) {
    dwStatus = dwQueueLineCommand(&Request, 0xD2, blLock ? kFxsLockParam : 0);
  }
  if (NT_SUCCESS(dwStatus)) {
    MarkLock(lpMainExt, Request.dwSlot, Request.lpLine, blLock);
    PostLineEvent(lpMainExt, Request.dwSlot, 0, Request.dwLine, blLock ? LINE_EVENT_LOCKED : LINE_EVENT_UNLOCKED);
  }
  EndLineRequest(&Request);
  return dwStatus;
}
