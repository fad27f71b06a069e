#include "board_slots.h"

#include <HDMA.h>

#include "board_checks.h"
#include "board_hdma.h"
#include "conferences.h"
#include "direct_io.h"
#include "e1_raw.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "pnp_power.h"
#include "voice_devices.h"

namespace {

constexpr ULONG kHideWaitMs = 10;

void FreeBoardMemory(TBoard* lpBoard) {
  CloseMemBlock(&lpBoard->mbDpcTmsQueue);
  CloseMemBlock(&lpBoard->mbIoctlTmsQueue);
  for (TLine& Line : lpBoard->Lines) {
    CloseMemBlock(&Line.mbRecLineBuf);
    CloseMemBlock(&Line.mbPlayLineBuf);
  }
  FreeBoardExchangeBuffers(lpBoard);
}

BOOLEAN blIsAnySlotOpen(const TMainExt* lpMainExt) {
  for (const TBoard& Board : lpMainExt->Boards) {
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE) {
      return TRUE;
    }
  }
  return FALSE;
}

// Hides an open slot from the DPC and the requests, then lets a pass that already runs end.
void HideSlot(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // The global conferences are left while the handle is still valid and before the spin lock is
  // taken.
  RemoveBoardFromGlobalConferences(lpMainExt, dwSlot);
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  __atomic_store_n(&lpBoard->dwHandle, QUILLMX_INVALID_HANDLE, __ATOMIC_RELEASE);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  // The wait follows the release because a thread that holds a spin lock runs at DISPATCH_LEVEL
  // and must not sleep.
  dwSleepMs(kHideWaitMs);
}

// A failed reset is only logged, so the slot is still released.
void ResetDsp(ULONG dwSlot) {
  const uint32_t u32Error = HDMAHard_ResetCPU(dwSlot, 0);
  if (u32Error != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR> Error call 'HDMAHard_ResetCPU'. Handle=%d, Error=%0X", dwSlot, u32Error);
  }
}

}  // namespace

// Must run before anything takes these locks, since initialising a held mutex or spin lock would
// lose its owner.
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
  if (lpBoard->dwState == BOARD_STATE_FREE || lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
    if (lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
      LeaveDirectIo(lpMainExt, dwSlot);
    }
    CloseBoardHdmaChannel(lpMainExt, dwSlot);
    LogPrintf("ERROR>'CloseBoard' success. dwHandle=%d", dwSlot);
    return;
  }
  const BOOLEAN blWasOpen = __atomic_load_n(&lpBoard->dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE;
  if (blWasOpen) {
    HideSlot(lpMainExt, dwSlot);
  }
  // A board that never opened (a failed open) is always reset: its DSP must not run on.
  const BOOLEAN blKeepRunning =
      blWasOpen && (lpBoard->dwNoResetOnClose != 0 || lpBoard->dwState == BOARD_STATE_RUNNING_DIRECT_IO);
  if (lpBoard->bDspLoaded && !blKeepRunning) {
    ResetDsp(dwSlot);
  }
  RetireLineVoiceDevices(lpMainExt, dwSlot);
  FreeBoardMemory(lpBoard);
  DeleteE1RawDevice(lpMainExt, dwSlot);
  RtlZeroMemory(lpBoard->lpProcess, sizeof(lpBoard->lpProcess));
  for (TLine& Line : lpBoard->Lines) {
    Line.lpOwner = nullptr;
  }
  if (!blIsAnySlotOpen(lpMainExt)) {
    __atomic_store_n(&lpMainExt->dwDeviceErrorState, 0, __ATOMIC_RELAXED);
  }
  if (lpBoard->dwState == BOARD_STATE_RUNNING) {
    SetPnpDevicePowerState(lpMainExt, lpBoard->dwPciIndex, PowerDeviceD3);
  }
  CloseBoardHdmaChannel(lpMainExt, dwSlot);
  lpBoard->bDspLoaded = 0;
  lpBoard->dwState = BOARD_STATE_FREE;
  LogPrintf("ERROR>'CloseBoard' success. dwHandle=%d", dwSlot);
}
