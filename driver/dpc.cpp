#include "dpc.h"

#include <quill/enums.h>

#include "board_checks.h"
#include "board_locks.h"
#include "command_queue.h"
#include "e1_raw.h"
#include "in_stream.h"
#include "isdnm_device.h"
#include "line_supervision.h"
#include "monitor_log.h"
#include "process_context.h"
#include "stream_exchange.h"
#include "tracer_device.h"

namespace {

BOOLEAN blIsRunning(const TBoard* lpBoard) {
  return __atomic_load_n(&lpBoard->dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
         (lpBoard->dwState == BOARD_STATE_RUNNING || lpBoard->dwState == BOARD_STATE_RUNNING_DIRECT_IO);
}

// dwPack is zeroed so that an error left there by ReportStuckInterrupt is not read together with
// the new debug code.
void NoteFailure(TMainExt* lpMainExt, ULONG dwDebug) {
  __atomic_store_n(&lpMainExt->dwPack, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDebug, dwDebug, __ATOMIC_RELAXED);
}

NTSTATUS dwPassLocked(TMainExt* lpMainExt, ULONG dwSlot) {
  NTSTATUS dwStatus = dwHandleInStream(lpMainExt, dwSlot);
  // Runs before the status is looked at, so play timers advance even when the incoming packets
  // could not be handled.
  CheckPlayTimers(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    // The exits ahead of dwIoProcess rearm the owner's interrupt themselves; the later ones do
    // not.
    RearmOwnerInterrupt(lpMainExt, dwSlot);
    return dwStatus;
  }
  dwStatus = dwFillIoTxBuffer(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    NoteFailure(lpMainExt, DEBUG_CODE_TX_FILL_FAILED);
    RearmOwnerInterrupt(lpMainExt, dwSlot);
    return dwStatus;
  }
  dwStatus = dwIoProcess(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    NoteFailure(lpMainExt, DEBUG_CODE_HPI_EXCHANGE_FAILED);
    return dwStatus;
  }
  dwStatus = dwHandleInStream(lpMainExt, dwSlot);
  if (NT_SUCCESS(dwStatus)) {
    CheckLineTimeouts(lpMainExt, dwSlot);
    CompleteE1RawPendingRead(lpMainExt, dwSlot);
  }
  return dwStatus;
}

// The owner's interrupt would not clear: the ISR turned it off. Said once; the driver's
// clock stands until the interrupt is connected again: the last board's close disconnects
// it, and the start after the next open connects it afresh.
void ReportStuckInterrupt(TMainExt* lpMainExt) {
  const ULONG dwError = __atomic_exchange_n(&lpMainExt->dwStuckError, 0, __ATOMIC_ACQ_REL);
  if (dwError == 0) {
    return;
  }
  LogPrintf("ERROR>'blInterruptService'. 'ClrPCIInt' return %0X. The PCI interrupt is off: close every board and "
            "open them again.",
            dwError);
  __atomic_store_n(&lpMainExt->dwPack, dwError, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, static_cast<ULONG>(STATUS_IO_DEVICE_ERROR), __ATOMIC_RELAXED);
}

// The readers of the monitor and the tracer every 100 ticks, counted from the last
// service so that ticks a coalesced DPC skipped do not skip the service.
void ServeSideReaders(TMainExt* lpMainExt) {
  const ULONG dwNow = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
  // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x54 it gives 100, and
  // the service runs.
  if (dwNow - lpMainExt->dwLastServiceTick < DPC_SERVICE_TICKS) {
    return;
  }
  lpMainExt->dwLastServiceTick = dwNow;
  FlushMonitorLog();
  FlushTracer(lpMainExt);
}

}  // namespace

NTSTATUS dwRunBoardPass(TMainExt* lpMainExt, ULONG dwSlot, ULONG* lpdwErrorState) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  *lpdwErrorState = 0;
  if (!blIsRunning(lpBoard)) {
    return STATUS_SUCCESS;
  }
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  NTSTATUS dwStatus = STATUS_SUCCESS;
  if (blIsRunning(lpBoard)) {
    lpBoard->dwPassErrorState = 0;
    EnterDpcContext(lpMainExt);
    dwStatus = dwPassLocked(lpMainExt, dwSlot);
    LeaveDpcContext(lpMainExt);
    if (!NT_SUCCESS(dwStatus)) {
      MarkBoardLinesFailed(lpBoard);
    }
    *lpdwErrorState = NT_SUCCESS(dwStatus) ? lpBoard->dwPassErrorState : static_cast<ULONG>(dwStatus);
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  if (!NT_SUCCESS(dwStatus)) {
    PostLineEvent(lpMainExt, dwSlot, 0, 0, LINE_EVENT_BOARD_FAILURE);
  }
  return dwStatus;
}

VOID DpcForIsr(PKDPC lpDpc, PDEVICE_OBJECT lpDevice, PIRP lpIrp, PVOID lpContext) {
  UNREFERENCED_PARAMETER(lpDpc);
  UNREFERENCED_PARAMETER(lpIrp);
  UNREFERENCED_PARAMETER(lpContext);
  auto* lpMainExt = static_cast<TMainExt*>(lpDevice->DeviceExtension);
  if (__atomic_load_n(&lpMainExt->dwDpcStop, __ATOMIC_ACQUIRE) != 0) {
    return;
  }
  ReportStuckInterrupt(lpMainExt);
  ULONG dwErrorState = 0;
  {
    // A hang-up on one board may reach the partner board of a link or a conference.
    TAllBoardsSpinGuard Locks(lpMainExt);
    for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
      ULONG dwBoardError = 0;
      dwRunBoardPass(lpMainExt, i, &dwBoardError);
      if (dwErrorState == 0) {
        dwErrorState = dwBoardError;
      }
    }
  }
  if (__atomic_load_n(&lpMainExt->bInterruptStuck, __ATOMIC_ACQUIRE) && dwErrorState == 0) {
    dwErrorState = static_cast<ULONG>(STATUS_IO_DEVICE_ERROR);
  }
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, dwErrorState, __ATOMIC_RELAXED);
  IsdnmDeviceTick(lpMainExt);
  ServeSideReaders(lpMainExt);
}
