#include "board_slots.h"

#include "board_checks.h"

namespace {

void FreeBoardMemory(TBoard* lpBoard) {
  CloseMemBlock(&lpBoard->mbDpcTmsQueue);
  CloseMemBlock(&lpBoard->mbIoctlTmsQueue);
  for (TLine& Line : lpBoard->Lines) {
    CloseMemBlock(&Line.mbRecLineBuf);
    CloseMemBlock(&Line.mbPlayLineBuf);
  }
}

}  // namespace

void InitBoardSlots(TMainExt* lpMainExt) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    lpMainExt->Boards[i].dwHandle = QUILLMX_INVALID_HANDLE;
    lpMainExt->Boards[i].lpMainExt = nullptr;
    ExInitializeFastMutex(&lpMainExt->fmBoard[i]);
    KeInitializeSpinLock(&lpMainExt->slBoard[i]);
    lpMainExt->lpBoardLockOwner[i] = nullptr;
  }
}

void CloseBoard(TMainExt* lpMainExt, TBoard* lpBoard) {
  const ULONG dwSlot = dwGetBoardSlot(lpMainExt, lpBoard);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return;
  }
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  __atomic_store_n(&lpBoard->dwHandle, QUILLMX_INVALID_HANDLE, __ATOMIC_RELEASE);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);

  FreeBoardMemory(lpBoard);
  lpBoard->dwState = BOARD_STATE_FREE;
  RtlZeroMemory(lpBoard->lpProcess, sizeof(lpBoard->lpProcess));
  for (TLine& Line : lpBoard->Lines) {
    Line.lpOwner = nullptr;
  }
}
