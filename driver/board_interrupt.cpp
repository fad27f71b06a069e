#include "board_interrupt.h"

#include <HDMA.h>

#include "board_checks.h"
#include "board_lifetime.h"
#include "command_queue.h"
#include "h100_bus.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "pnp_device.h"
#include "process_context.h"

namespace {

constexpr ULONG kDpcDrainMs = 50;
constexpr ULONG kMoveFailedState = 0xFF05;
constexpr NTSTATUS kTryNextBoard = STATUS_MORE_PROCESSING_REQUIRED;

// Both tests are needed: a slot being opened already has the running state while its handle is
// still invalid, so the state alone would offer a half-built board as interrupt owner.
BOOLEAN blIsRunningSlot(const TBoard* lpBoard) {
  return __atomic_load_n(&lpBoard->dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
         (lpBoard->dwState == BOARD_STATE_RUNNING || lpBoard->dwState == BOARD_STATE_RUNNING_DIRECT_IO);
}

// Stops the DPC, turns the owner's PCI interrupt off and takes the interrupt from the driver;
// the lifetime lock's holder disconnects it once its fast mutexes are released.
void StopOwnerInterrupt(TMainExt* lpMainExt, ULONG dwSlot) {
  __atomic_store_n(&lpMainExt->dwDpcStop, 1, __ATOMIC_RELEASE);
  dwSleepMs(kDpcDrainMs);
  HDMA_CtrlPCIInt(dwSlot, 0);
  lpMainExt->lpRetiredInterrupt = lpMainExt->lpInterrupt;
  lpMainExt->lpInterrupt = nullptr;
  lpMainExt->bInterruptConnected = 0;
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

// The interrupt of a board's PnP record.
struct TIsrParams {
  ULONG dwVector;
  KIRQL Irql;
  KAFFINITY Affinity;
};

// The board the interrupt is to go through (board-table mutex taken here, and the board's
// fast mutex for a request): the first running one. FALSE in *lpblChosen with the answer
// when there is nothing to connect (connected already, no running board, a refused board).
NTSTATUS dwChooseInterruptBoard(TMainExt* lpMainExt, BOOLEAN blRequest, PULONG lpdwSlot, TIsrParams* lpParams,
                                BOOLEAN* lpblChosen) {
  *lpblChosen = FALSE;
  TBoardTableMutex Table(lpMainExt);
  if (lpMainExt->bInterruptConnected) {
    return STATUS_SUCCESS;
  }
  const ULONG dwSlot = dwGetFirstRunningSlot(lpMainExt);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  *lpdwSlot = dwSlot;
  TBoard* lpBoard = nullptr;
  if (blRequest) {
    const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwSlot, &lpBoard);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  const TPnpExt* lpPnp = lpGetPnpRecord(lpMainExt, lpMainExt->Boards[dwSlot].dwPciIndex);
  if (lpPnp != nullptr) {
    *lpParams = TIsrParams{lpPnp->dwInterruptVector, static_cast<KIRQL>(lpPnp->dwInterruptLevel), lpPnp->Affinity};
    *lpblChosen = TRUE;
  }
  if (lpBoard != nullptr) {
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  }
  return STATUS_DEVICE_BUSY;
}

// PASSIVE_LEVEL, no fast mutex held. The ISR claims nothing before the interrupt has an owner.
PKINTERRUPT lpConnectIsr(TMainExt* lpMainExt, ULONG dwSlot, const TIsrParams& Params) {
  PKINTERRUPT lpInterrupt = nullptr;
  const NTSTATUS dwStatus =
      IoConnectInterrupt(&lpInterrupt, blInterruptService, lpMainExt->lpDeviceObject, nullptr, Params.dwVector,
                         Params.Irql, Params.Irql, LevelSensitive, TRUE, Params.Affinity, FALSE);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'blConnectBoardInterrupt'. Error call 'IoConnectInterrupt'. Error=%0X, dwHandle=%d", dwStatus,
              dwSlot);
    return nullptr;
  }
  return lpInterrupt;
}

// Makes the connected interrupt the driver's through the board in the slot: the owner, its
// PCI interrupt on, the H.100 clock master elected. A failed election takes it back.
BOOLEAN blPublishInterrupt(TMainExt* lpMainExt, ULONG dwSlot, PKINTERRUPT lpInterrupt) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  __atomic_store_n(&lpMainExt->bInterruptStuck, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&lpMainExt->dwStuckError, 0, __ATOMIC_RELEASE);
  lpMainExt->lpInterrupt = lpInterrupt;
  lpMainExt->bInterruptConnected = 1;
  lpMainExt->dwOwnerIrq = lpBoard->dwIrq;
  __atomic_store_n(&lpBoard->bInterruptOwner, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&lpMainExt->dwDpcStop, 0, __ATOMIC_RELEASE);
  HDMA_CtrlPCIInt(dwSlot, 1);
  if (!NT_SUCCESS(dwSelectH100MasterBoard(lpMainExt))) {
    StopOwnerInterrupt(lpMainExt, dwSlot);
    return FALSE;
  }
  return TRUE;
}

// Publishes the connected interrupt under the board-table mutex (and the board's for a
// request) when the chosen board still comes first and nothing connected meanwhile;
// kTryNextBoard when the board closed meanwhile. An interrupt not published is retired.
NTSTATUS dwPublishOnBoard(TMainExt* lpMainExt, BOOLEAN blRequest, ULONG dwSlot, PKINTERRUPT lpInterrupt) {
  TBoardTableMutex Table(lpMainExt);
  NTSTATUS dwStatus = STATUS_SUCCESS;
  if (!lpMainExt->bInterruptConnected && dwGetFirstRunningSlot(lpMainExt) != dwSlot) {
    dwStatus = kTryNextBoard;
  } else if (!lpMainExt->bInterruptConnected) {
    TBoard* lpBoard = nullptr;
    dwStatus = blRequest ? dwIoctlLockBoard(lpMainExt, dwSlot, &lpBoard) : STATUS_SUCCESS;
    if (NT_SUCCESS(dwStatus)) {
      dwStatus = blPublishInterrupt(lpMainExt, dwSlot, lpInterrupt) ? STATUS_SUCCESS : STATUS_DEVICE_BUSY;
      lpInterrupt = nullptr;  // the driver's now, or retired by the failed election
    }
    if (lpBoard != nullptr) {
      IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
    }
  }
  if (lpInterrupt != nullptr) {
    lpMainExt->lpRetiredInterrupt = lpInterrupt;
  }
  return dwStatus;
}

// Connects the interrupt through the first running board (lifetime lock held, no fast
// mutex): chosen under the mutexes, connected with them released, published under them
// again. 0 when connected (now or already), 0xC00000AF when no board runs, a refused
// board's status, or 0x80000011 when the connect or the election failed. *lpdwSlot: the
// board it went through or was tried on.
NTSTATUS dwConnectFirstRunningBoard(TMainExt* lpMainExt, BOOLEAN blRequest, PULONG lpdwSlot) {
  NTSTATUS dwStatus = STATUS_DEVICE_BUSY;
  for (ULONG dwTry = 0; dwTry < QUILLMX_MAX_BOARDS; ++dwTry) {
    TIsrParams Params{};
    BOOLEAN blChosen;
    dwStatus = dwChooseInterruptBoard(lpMainExt, blRequest, lpdwSlot, &Params, &blChosen);
    if (!blChosen) {
      return dwStatus;
    }
    PKINTERRUPT lpInterrupt = lpConnectIsr(lpMainExt, *lpdwSlot, Params);
    if (lpInterrupt == nullptr) {
      return STATUS_DEVICE_BUSY;
    }
    dwStatus = dwPublishOnBoard(lpMainExt, blRequest, *lpdwSlot, lpInterrupt);
    DisconnectRetiredInterrupt(lpMainExt);
    if (dwStatus != kTryNextBoard) {
      return dwStatus;
    }
  }
  return STATUS_DEVICE_BUSY;
}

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

void DisconnectRetiredInterrupt(TMainExt* lpMainExt) {
  PKINTERRUPT lpInterrupt = lpMainExt->lpRetiredInterrupt;
  lpMainExt->lpRetiredInterrupt = nullptr;
  if (lpInterrupt != nullptr) {
    IoDisconnectInterrupt(lpInterrupt);
  }
}

NTSTATUS dwIoctlStartInterrupt(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpRequest);
  TBoardLifetime Lifetime(lpMainExt);
  ULONG dwSlot = QUILLMX_MAX_BOARDS;
  return dwConnectFirstRunningBoard(lpMainExt, TRUE, &dwSlot);
}

NTSTATUS dwIoctlStopInterrupt(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpRequest);
  TBoardLifetime Lifetime(lpMainExt);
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

void HandOverInterrupt(TMainExt* lpMainExt) {
  const ULONG dwOldIrq = lpMainExt->dwOwnerIrq;
  ULONG dwSlot = QUILLMX_MAX_BOARDS;
  const NTSTATUS dwStatus = dwConnectFirstRunningBoard(lpMainExt, FALSE, &dwSlot);
  if (dwStatus == STATUS_ILLEGAL_FUNCTION) {
    return;
  }
  TBoardTableMutex Table(lpMainExt);
  if (NT_SUCCESS(dwStatus)) {
    dwSelectH100MasterBoard(lpMainExt);
    return;
  }
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, kMoveFailedState, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwPack, dwOldIrq, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDebug, DEBUG_CODE_INTERRUPT_MOVE_FAILED, __ATOMIC_RELAXED);
  PostLineEvent(lpMainExt, dwSlot, 0, 0, LINE_EVENT_BOARD_FAILURE);
  LogPrintf("ERROR>'dwMoveInterruptToNextBoard'. Error call 'blConnectBoardInterrupt'. dwHandle=%d", dwSlot);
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
