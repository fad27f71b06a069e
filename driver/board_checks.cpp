/*
 * Validates board handles and line numbers for requests, and takes and drops the two locks of a
 * board slot. A request locks the slot's fast mutex through dwIoctlLockBoard or
 * dwIoctlLockBoardLine, works on the record it gets back, then hands that pointer to
 * IoctlUnlockBoardByPtr. The spin lock is separate from the mutex and remembers its owner thread,
 * so nested acquires of one slot work.
 */
#include "board_checks.h"

#include "monitor_log.h"

NTSTATUS dwCheckBoardHandle(TMainExt* lpMainExt, ULONG dwHandle) {
  if (dwHandle >= QUILLMX_MAX_BOARDS || lpMainExt->Boards[dwHandle].dwHandle == QUILLMX_INVALID_HANDLE) {
    return STATUS_INVALID_HANDLE;
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlLockBoard(TMainExt* lpMainExt, ULONG dwHandle, TBoard** lppBoard) {
  if (dwHandle >= QUILLMX_MAX_BOARDS) {
    return STATUS_INVALID_HANDLE;
  }
  ExAcquireFastMutex(&lpMainExt->fmBoard[dwHandle]);
  TBoard* lpBoard = &lpMainExt->Boards[dwHandle];
  // The slot is tested under the mutex because an earlier answer of dwCheckBoardHandle, which
  // takes no lock, can be out of date by now.
  if (lpBoard->dwHandle == QUILLMX_INVALID_HANDLE) {
    ExReleaseFastMutex(&lpMainExt->fmBoard[dwHandle]);
    return STATUS_INVALID_HANDLE;
  }
  *lppBoard = lpBoard;
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlLockBoardLine(TMainExt* lpMainExt, ULONG dwHandle, ULONG dwLine, TBoard** lppBoard,
                              TLine** lppLine) {
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineNotLocked(lpBoard, dwLine);
  if (!NT_SUCCESS(dwStatus)) {
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
    return dwStatus;
  }
  *lppBoard = lpBoard;
  *lppLine = &lpBoard->Lines[dwLine];
  return STATUS_SUCCESS;
}

NTSTATUS dwCheckLineNotLocked(const TBoard* lpBoard, ULONG dwLine) {
  if (dwLine >= lpBoard->dwMaxLines || dwLine >= QUILLMX_MAX_LINES) {
    return STATUS_INVALID_PARAMETER;
  }
  if (lpBoard->Lines[dwLine].dwLock != 0) {
    return STATUS_LOCK_NOT_GRANTED;
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwCheckLineConnectable(const TBoard* lpBoard, ULONG dwLine) {
  // Only the array bound is tested here, not dwMaxLines as in dwCheckLineNotLocked.
  if (dwLine >= QUILLMX_MAX_LINES) {
    return STATUS_INVALID_PARAMETER;
  }
  const TLine& Line = lpBoard->Lines[dwLine];
  const ULONG dwState = Line.Status.dwState;
  switch (Line.bKind) {
    case LINE_KIND_H100:
      return STATUS_SUCCESS;
    case LINE_KIND_FXOM:
    case LINE_KIND_FXO:
    case LINE_KIND_FXS:
      return (dwState & LINE_STATUS_ACTIVE) != 0 ? STATUS_SUCCESS : STATUS_ILLEGAL_FUNCTION;
    case LINE_KIND_E1TS:
      // One of the three is enough: call state 3, or either ready bit.
      return Line.dwE1CallState == 3 || (dwState & (LINE_STATUS_TIME_SLOT_READY | LINE_STATUS_VOICE_READY)) != 0
                 ? STATUS_SUCCESS
                 : STATUS_ILLEGAL_FUNCTION;
    default:
      return STATUS_ILLEGAL_FUNCTION;
  }
}

ULONG dwGetBoardSlot(const TMainExt* lpMainExt, const TBoard* lpBoard) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    if (lpBoard == &lpMainExt->Boards[i]) {
      return i;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

void IoctlUnlockBoardByPtr(TMainExt* lpMainExt, TBoard* lpBoard) {
  const ULONG dwSlot = lpBoard != nullptr ? dwGetBoardSlot(lpMainExt, lpBoard) : QUILLMX_MAX_BOARDS;
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    LogPrintf("ERROR> Incorrect call 'IoctlUnlockBoardByPtr' for closed board!");
    return;
  }
  ExReleaseFastMutex(&lpMainExt->fmBoard[dwSlot]);
}

void AcquireBoardSpinLock(TMainExt* lpMainExt, ULONG dwSlot, TBoardSpinLock* lpLock) {
  PKTHREAD lpThread = KeGetCurrentThread();
  // A relaxed load is enough: only this thread stores its own pointer here, so a stale value of
  // another thread cannot look like ownership.
  if (__atomic_load_n(&lpMainExt->lpBoardLockOwner[dwSlot], __ATOMIC_RELAXED) == lpThread) {
    lpLock->blTaken = FALSE;
    return;
  }
  KeAcquireInStackQueuedSpinLock(&lpMainExt->slBoard[dwSlot], &lpLock->hLock);
  __atomic_store_n(&lpMainExt->lpBoardLockOwner[dwSlot], lpThread, __ATOMIC_RELAXED);
  lpLock->blTaken = TRUE;
}

void ReleaseBoardSpinLock(TMainExt* lpMainExt, ULONG dwSlot, TBoardSpinLock* lpLock) {
  // A nested acquire left blTaken FALSE, so its release does nothing and the outer holder keeps
  // the lock.
  if (!lpLock->blTaken) {
    return;
  }
  // The owner is cleared while the lock is still held; cleared afterwards, it could wipe out the
  // entry of the next holder.
  __atomic_store_n(&lpMainExt->lpBoardLockOwner[dwSlot], nullptr, __ATOMIC_RELAXED);
  KeReleaseInStackQueuedSpinLock(&lpLock->hLock);
}
