/*
 * Connects the driver's single interrupt through one running board, and moves or drops it as
 * boards come and go. A connect installs the ISR, marks the slot with bInterruptOwner and only
 * then lets the board raise interrupts; a stop goes through these stages in reverse after halting
 * the DPC. The ISR takes no lock: it finds its board by scanning the owner flags, so these are
 * read and written atomically. The two request handlers serialize on the board-table mutex and
 * then lock the board itself.
 */
#include "board_interrupt.h"

#include <HDMA.h>

#include "board_checks.h"
#include "command_queue.h"
#include "h100_bus.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "pnp_device.h"
#include "process_context.h"

namespace {

constexpr ULONG kDpcDrainMs = 50;
constexpr ULONG kMoveFailedState = 0xFF05;

// Both tests are needed: a slot being opened already has the running state while its handle is
// still invalid, so the state alone would offer a half-built board as interrupt owner.
BOOLEAN blIsRunningSlot(const TBoard* lpBoard) {
  return __atomic_load_n(&lpBoard->dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
         (lpBoard->dwState == BOARD_STATE_RUNNING || lpBoard->dwState == BOARD_STATE_RUNNING_DIRECT_IO);
}

// Stops the DPC, turns the owner's PCI interrupt off and disconnects.
void StopOwnerInterrupt(TMainExt* lpMainExt, ULONG dwSlot) {
  // The flag goes up first, and the sleep gives a DPC that is already queued or running time to
  // finish before the board goes quiet. The sleep also means this must not be called at raised
  // DISPATCH_LEVEL or under a spin lock.
  __atomic_store_n(&lpMainExt->dwDpcStop, 1, __ATOMIC_RELEASE);
  dwSleepMs(kDpcDrainMs);
  HDMA_CtrlPCIInt(dwSlot, 0);
  DisconnectBoardInterrupt(lpMainExt);
  // Ownership is dropped last, so that the ISR can still find the board and claim a late interrupt
  // until the disconnect is done.
  __atomic_store_n(&lpMainExt->Boards[dwSlot].bInterruptOwner, 0, __ATOMIC_RELEASE);
}

class TBoardTableMutex {
 public:
  explicit TBoardTableMutex(TMainExt* lpMainExt) : m_lpMutex(&lpMainExt->fmBoardTable) { ExAcquireFastMutex(m_lpMutex); }
  ~TBoardTableMutex() { ExReleaseFastMutex(m_lpMutex); }
  TBoardTableMutex(const TBoardTableMutex&) = delete;
  TBoardTableMutex& operator=(const TBoardTableMutex&) = delete;

 private:
  PFAST_MUTEX m_lpMutex;
};

}  // namespace

ULONG dwGetInterruptOwnerSlot(const TMainExt* lpMainExt) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    if (__atomic_load_n(&lpMainExt->Boards[i].bInterruptOwner, __ATOMIC_ACQUIRE) != 0) {
      return i;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

TBoard* lpGetInterruptOwnerBoard(TMainExt* lpMainExt) {
  const ULONG dwSlot = dwGetInterruptOwnerSlot(lpMainExt);
  return dwSlot < QUILLMX_MAX_BOARDS ? &lpMainExt->Boards[dwSlot] : nullptr;
}

ULONG dwGetFirstRunningSlot(const TMainExt* lpMainExt) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    if (blIsRunningSlot(&lpMainExt->Boards[i])) {
      return i;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

BOOLEAN blConnectBoardInterrupt(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const TPnpExt* lpPnp = lpGetPnpRecord(lpMainExt, lpBoard->dwPciIndex);
  if (lpPnp == nullptr) {
    return FALSE;
  }
  // Clears what an earlier stuck interrupt left behind; with the flag still set the ISR would
  // refuse each interrupt of the new owner.
  __atomic_store_n(&lpMainExt->bInterruptStuck, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&lpMainExt->dwStuckError, 0, __ATOMIC_RELEASE);
  NTSTATUS dwStatus;
  {
    // IoConnectInterrupt needs PASSIVE_LEVEL, but a caller holding a fast mutex runs at APC_LEVEL.
    // The vector is connected as shared, which is why the ISR has to return FALSE for interrupts
    // that are not its own.
    TPassiveLevel Passive;
    dwStatus = IoConnectInterrupt(&lpMainExt->lpInterrupt, blInterruptService, lpMainExt->lpDeviceObject, nullptr,
                         lpPnp->dwInterruptVector, static_cast<KIRQL>(lpPnp->dwInterruptLevel),
                         static_cast<KIRQL>(lpPnp->dwInterruptLevel), LevelSensitive, TRUE, lpPnp->Affinity, FALSE);
  }
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'blConnectBoardInterrupt'. Error call 'IoConnectInterrupt'. Error=%0X, dwHandle=%d", dwStatus,
              dwSlot);
    return FALSE;
  }
  lpMainExt->bInterruptConnected = 1;
  lpMainExt->dwOwnerIrq = lpBoard->dwIrq;
  // Until this store the ISR finds no owner and declines. The board's PCI interrupt is enabled
  // after it, so the first tick already meets an owner and a DPC that is no longer stopped.
  __atomic_store_n(&lpBoard->bInterruptOwner, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&lpMainExt->dwDpcStop, 0, __ATOMIC_RELEASE);
  HDMA_CtrlPCIInt(dwSlot, 1);
  if (!NT_SUCCESS(dwSelectH100MasterBoard(lpMainExt))) {
    StopOwnerInterrupt(lpMainExt, dwSlot);
    return FALSE;
  }
  return TRUE;
}

void DisconnectBoardInterrupt(TMainExt* lpMainExt) {
  if (lpMainExt->lpInterrupt != nullptr) {
    TPassiveLevel Passive;
    IoDisconnectInterrupt(lpMainExt->lpInterrupt);
    lpMainExt->lpInterrupt = nullptr;
  }
  lpMainExt->bInterruptConnected = 0;
}

NTSTATUS dwIoctlStartInterrupt(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpRequest);
  // The table mutex is taken before the board's lock, the same order as in the board open;
  // reversing it in one place could deadlock.
  TBoardTableMutex Table(lpMainExt);
  if (lpMainExt->bInterruptConnected) {
    return STATUS_SUCCESS;
  }
  const ULONG dwSlot = dwGetFirstRunningSlot(lpMainExt);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwSlot, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const BOOLEAN blConnected = blConnectBoardInterrupt(lpMainExt, dwSlot);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return blConnected ? STATUS_SUCCESS : STATUS_DEVICE_BUSY;
}

NTSTATUS dwIoctlStopInterrupt(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpRequest);
  TBoardTableMutex Table(lpMainExt);
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_SUCCESS;
  }
  const ULONG dwSlot = dwGetInterruptOwnerSlot(lpMainExt);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_INVALID_HANDLE;
  }
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwSlot, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (!blIsAnyProcessAttached(lpBoard)) {
    StopOwnerInterrupt(lpMainExt, dwSlot);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return STATUS_SUCCESS;
}

ULONG dwReleaseInterruptOwner(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (!lpMainExt->bInterruptConnected || !lpBoard->bInterruptOwner) {
    return 0;
  }
  StopOwnerInterrupt(lpMainExt, dwSlot);
  // Only a departing H.100 master resets the clock modes; a slave leaves the others' clocking as
  // it is. The returned 1 is the dwWasOwner that dwMoveInterruptToNextBoard expects.
  if (lpBoard->bH100Present && lpBoard->bH100Master) {
    dwResetH100ClockModes(lpMainExt);
  }
  return 1;
}

NTSTATUS dwMoveInterruptToNextBoard(TMainExt* lpMainExt, ULONG dwWasOwner) {
  if (dwWasOwner == 0) {
    return STATUS_SUCCESS;
  }
  // Read before the connect, which overwrites dwOwnerIrq and may still fail afterwards in the
  // clock election; the error report needs the old value.
  const ULONG dwOldIrq = lpMainExt->dwOwnerIrq;
  const ULONG dwSlot = dwGetFirstRunningSlot(lpMainExt);
  // With no running board left the interrupt simply stays disconnected, which counts as success.
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_SUCCESS;
  }
  if (blConnectBoardInterrupt(lpMainExt, dwSlot)) {
    dwSelectH100MasterBoard(lpMainExt);
    return STATUS_SUCCESS;
  }
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, kMoveFailedState, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwPack, dwOldIrq, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDebug, DEBUG_CODE_INTERRUPT_MOVE_FAILED, __ATOMIC_RELAXED);
  PostLineEvent(lpMainExt, dwSlot, 0, 0, LINE_EVENT_BOARD_FAILURE);
  LogPrintf("ERROR>'dwMoveInterruptToNextBoard'. Error call 'blConnectBoardInterrupt'. dwHandle=%d", dwSlot);
  return STATUS_IO_DEVICE_ERROR;
}

BOOLEAN blInterruptService(PKINTERRUPT lpInterrupt, PVOID lpServiceContext) {
  UNREFERENCED_PARAMETER(lpInterrupt);
  auto* lpDevice = static_cast<PDEVICE_OBJECT>(lpServiceContext);
  auto* lpMainExt = static_cast<TMainExt*>(lpDevice->DeviceExtension);
  if (__atomic_load_n(&lpMainExt->bInterruptStuck, __ATOMIC_ACQUIRE)) {
    return FALSE;
  }
  const ULONG dwSlot = dwGetInterruptOwnerSlot(lpMainExt);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return FALSE;
  }
  uint32_t u32Active = 0;
  if (HDMA_IsPCIInt(dwSlot, &u32Active) != HDMAERROR_SUCCESS || u32Active == 0) {
    return FALSE;
  }
  const uint32_t u32Error = HDMA_ClrPCIInt(dwSlot);
  if (u32Error != HDMAERROR_SUCCESS) {
    // A level-triggered interrupt that stays asserted would call the ISR again without end, so it
    // is switched off at the board. The error is stored before the flag, so whoever sees the flag
    // with acquire order also sees its error.
    HDMA_CtrlPCIInt(dwSlot, 0);
    __atomic_store_n(&lpMainExt->dwStuckError, u32Error, __ATOMIC_RELEASE);
    __atomic_store_n(&lpMainExt->bInterruptStuck, 1, __ATOMIC_RELEASE);
  } else {
    __atomic_add_fetch(&lpMainExt->dwIrqCount, 1, __ATOMIC_RELAXED);
  }
  // Queued in the stuck case too. A DPC still waiting in the queue is not queued twice, so one run
  // may stand for several ticks; dwIrqCount counts each cleared interrupt.
  IoRequestDpc(lpDevice, nullptr, nullptr);
  return TRUE;
}
