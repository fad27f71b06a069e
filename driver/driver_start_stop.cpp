#include "driver_start_stop.h"

#include "board_interrupt.h"
#include "board_lifetime.h"
#include "board_slots.h"
#include "isdnm_device.h"
#include "monitor_log.h"
#include "process_context.h"

NTSTATUS dwOpenCountedDevice(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwTag) {
  ExAcquireFastMutex(&lpMainExt->fmOpen);
  const NTSTATUS dwStatus =
      dwTag == DEVICE_TAG_MAIN ? dwAddProcessContext(lpMainExt, lpIrp) : dwOpenIsdnmDevice(lpMainExt, lpIrp);
  if (NT_SUCCESS(dwStatus)) {
    if (lpMainExt->lOpenCount == 0) {
      lpMainExt->dwIrqCount = 0;
      lpMainExt->dwDeviceErrorState = 0;
    }
    InterlockedIncrement(&lpMainExt->lOpenCount);
  }
  ExReleaseFastMutex(&lpMainExt->fmOpen);
  if (NT_SUCCESS(dwStatus) && dwTag == DEVICE_TAG_MAIN) {
    LogPrintf("DEBUG> Open 'Main device' routine.");
  }
  return dwStatus;
}

void CloseCountedDevice(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwTag) {
  TBoardLifetime Lifetime(lpMainExt);
  ExAcquireFastMutex(&lpMainExt->fmOpen);
  if (dwTag == DEVICE_TAG_MAIN) {
    RemoveProcessContext(lpMainExt, lpIrp);
  } else {
    CloseIsdnmDevice(lpMainExt, lpIrp);
  }
  if (lpMainExt->lOpenCount > 0 && InterlockedDecrement(&lpMainExt->lOpenCount) == 0) {
    TreeDrvShutdown(lpMainExt);
    ReleaseAllProcessContexts(lpMainExt);
  }
  ExReleaseFastMutex(&lpMainExt->fmOpen);
}

void TreeDrvShutdown(TMainExt* lpMainExt) {
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  const ULONG dwOwner = dwGetInterruptOwnerSlot(lpMainExt);
  if (dwOwner < QUILLMX_MAX_BOARDS) {
    dwReleaseInterruptOwner(lpMainExt, dwOwner);
  }
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    TBoard* lpBoard = &lpMainExt->Boards[i];
    const ULONG dwHandle = lpBoard->dwHandle;
    if (dwHandle == QUILLMX_INVALID_HANDLE) {
      continue;
    }
    if (dwHandle >= QUILLMX_MAX_BOARDS) {
      LogPrintf("ERROR>'TreeDrvShutdown'. Invalid device handle =%d", dwHandle);
      continue;
    }
    ExAcquireFastMutex(&lpMainExt->fmBoard[i]);
    CloseBoard(lpMainExt, lpBoard);
    ExReleaseFastMutex(&lpMainExt->fmBoard[i]);
  }
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, 0, __ATOMIC_RELAXED);
}
