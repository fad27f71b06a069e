#include "board_close.h"

#include "board_checks.h"
#include "board_interrupt.h"
#include "board_lifetime.h"
#include "board_slots.h"
#include "direct_io.h"
#include "isdn_stream_device.h"
#include "monitor_log.h"
#include "process_context.h"

void CloseBoardAndMoveInterrupt(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const ULONG dwState = lpBoard->dwState;
  const ULONG dwChannelOption = lpBoard->dwChannelOption;
  const ULONG dwWasOwner = dwReleaseInterruptOwner(lpMainExt, dwSlot);
  CloseBoard(lpMainExt, lpBoard);
  if (dwState == BOARD_STATE_RUNNING_DIRECT_IO) {
    ResumeDirectIo(lpMainExt, dwSlot, dwChannelOption);
  }
  if (dwWasOwner != 0) {
    lpMainExt->bHandOverPending = 1;
  }
}

NTSTATUS dwIoctlCloseBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  ULONG dwHandle;
  RtlCopyMemory(&dwHandle, lpRequest->lpBuffer, sizeof(dwHandle));
  LogPrintf("INFO>'dwIoctlCloseBoard' begin for dwHandle=%d", dwHandle);
  NTSTATUS dwStatus = dwCheckBoardHandle(lpMainExt, dwHandle);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoardLifetime Lifetime(lpMainExt);
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  TBoard* lpBoard;
  dwStatus = dwIoctlLockBoard(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    ExReleaseFastMutex(&lpMainExt->fmBoardTable);
    return dwStatus;
  }
  if (lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
    ExReleaseFastMutex(&lpMainExt->fmBoardTable);
    return STATUS_ILLEGAL_FUNCTION;
  }
  DeviceRemoveProcessContext(lpMainExt, dwHandle, lpGetRequestProcessContext(lpRequest->lpIrp));
  BOOLEAN blClosed = FALSE;
  BOOLEAN blHadIsdnm = FALSE;
  if (!blIsAnyProcessAttached(lpBoard)) {
    blHadIsdnm = lpBoard->dwIsdnmLines != 0;
    CloseBoardAndMoveInterrupt(lpMainExt, dwHandle);
    blClosed = TRUE;
    LogPrintf("INFO>'dwIoctlCloseBoard'. Board really closed for '_DeviceQuillIo_'. Handle=%d", dwHandle);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  if (blClosed && blHadIsdnm) {
    PutIsdnStreamBoardRecord(lpMainExt, dwHandle, FALSE);
  }
  FlushMonitorLog();
  return STATUS_SUCCESS;
}
