#include <quill/direct_io_records.h>

#include "board_checks.h"
#include "board_hdma.h"
#include "board_lifetime.h"
#include "board_open_steps.h"
#include "board_slots.h"
#include "direct_io.h"
#include "monitor_log.h"
#include "pnp_device.h"
#include "pnp_power.h"
#include "voice_devices.h"

namespace {

// The bases as the board listing gives them: memory frames by their low 32 bits.
BOOLEAN blRecordHasBase(const TPnpExt* lpPnp, ULONG dwBase) {
  // Port starts are compared in full, memory starts after truncation: a frame at 0x1F0000000
  // matches base 0xF0000000.
  return lpPnp->Port[0].qwStart == dwBase || lpPnp->Port[1].qwStart == dwBase ||
         static_cast<ULONG>(lpPnp->Memory[0].qwStart) == dwBase ||
         static_cast<ULONG>(lpPnp->Memory[1].qwStart) == dwBase;
}

// The PnP record with the base as one of its four frame addresses (caller holds the
// board-table mutex).
NTSTATUS dwFindPnpBoardByBase(TMainExt* lpMainExt, ULONG dwBase, PULONG lpdwPnpIndex) {
  // The first record with the base decides. If it is stopped or stopping the search ends there
  // with an error, and the index is written only on success.
  for (ULONG i = 0; i < QUILLMX_PNP_RECORDS; ++i) {
    const TPnpExt* lpPnp = lpGetPnpRecord(lpMainExt, i);
    if (lpPnp == nullptr || !lpPnp->blHasResources || !blRecordHasBase(lpPnp, dwBase)) {
      continue;
    }
    if (!lpPnp->blStarted || lpPnp->blStopped || lpPnp->blStopPending || lpPnp->blRemovePending) {
      return STATUS_LOCK_NOT_GRANTED;
    }
    *lpdwPnpIndex = i;
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}

// The open slot of the PnP board; QUILLMX_MAX_BOARDS when none.
ULONG dwFindOpenSlot(const TMainExt* lpMainExt, ULONG dwPnpIndex) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    // The handle is tested before the index because a freed slot keeps its old dwPciIndex. The
    // acquire load pairs with the release store in PublishDirectSlot, so a visible handle comes
    // with the slot's other fields.
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
        Board.dwPciIndex == dwPnpIndex) {
      return i;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

ULONG dwFindFreeSlot(const TMainExt* lpMainExt) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    // A hidden handle alone does not make a slot free; its state must say so too, which
    // LeaveDirectIo sets together with the handle.
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) == QUILLMX_INVALID_HANDLE &&
        Board.dwState == BOARD_STATE_FREE) {
      return i;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

// Sets the slot's state under its fast mutex and spin lock, which the DPC and every board
// request read it under.
void SetSlotState(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwState) {
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  lpMainExt->Boards[dwSlot].dwState = dwState;
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
}

// A running board is marked for direct I/O as well.
NTSTATUS dwMarkRunningBoard(TMainExt* lpMainExt, ULONG dwSlot) {
  // The fast mutex keeps the state from changing between the test and the mark. A board already in
  // state 3 is left as it is and reported as success, so opening it twice is harmless to its
  // state; a state-1 board gives the busy status.
  ExAcquireFastMutex(&lpMainExt->fmBoard[dwSlot]);
  const ULONG dwState = lpMainExt->Boards[dwSlot].dwState;
  if (dwState == BOARD_STATE_RUNNING) {
    SetSlotState(lpMainExt, dwSlot, BOARD_STATE_RUNNING_DIRECT_IO);
  }
  ExReleaseFastMutex(&lpMainExt->fmBoard[dwSlot]);
  return dwState == BOARD_STATE_DIRECT_IO ? STATUS_DEVICE_BUSY : STATUS_SUCCESS;
}

// The slot zeroed under its spin lock, still hidden.
void PrepareDirectSlot(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwPnpIndex) {
  RetireLineVoiceDevices(lpMainExt, dwSlot);
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  RtlZeroMemory(lpBoard, sizeof(*lpBoard));
  lpBoard->dwHandle = QUILLMX_INVALID_HANDLE;
  lpBoard->lpMainExt = lpMainExt;
  lpBoard->dwPciIndex = dwPnpIndex;
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
}

// Frames mapped and the channel opened; on failure nothing of either is left.
NTSTATUS dwOpenDirectResources(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwDspType) {
  // The frames come first; when mapping fails the channel is neither opened nor closed. A failed
  // channel open is followed by a close, so that a half-opened channel does not stay with the
  // slot.
  NTSTATUS dwStatus = dwTranslatePciIoParams(lpMainExt, dwSlot);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwOpenBoardHdmaChannel(lpMainExt, dwSlot, dwDspType);
    if (!NT_SUCCESS(dwStatus)) {
      CloseBoardHdmaChannel(lpMainExt, dwSlot);
    }
  }
  return dwStatus;
}

// State first, handle last with release order: whoever sees the handle through an acquire load
// also sees state 1 and the mapped resources. The caller must have finished dwOpenDirectResources.
void PublishDirectSlot(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  lpMainExt->Boards[dwSlot].dwState = BOARD_STATE_DIRECT_IO;
  __atomic_store_n(&lpMainExt->Boards[dwSlot].dwHandle, dwSlot, __ATOMIC_RELEASE);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
}

NTSTATUS dwOpenNewDirectSlot(TMainExt* lpMainExt, ULONG dwPnpIndex, ULONG dwDspType, PULONG lpdwHandle) {
  const ULONG dwSlot = dwFindFreeSlot(lpMainExt);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_DEVICE_NOT_READY;
  }
  // The fast mutex is held from zeroing to publishing, so a request that waits on it never meets a
  // half-built slot. On failure the handle simply stays invalid.
  ExAcquireFastMutex(&lpMainExt->fmBoard[dwSlot]);
  PrepareDirectSlot(lpMainExt, dwSlot, dwPnpIndex);
  const NTSTATUS dwStatus = dwOpenDirectResources(lpMainExt, dwSlot, dwDspType);
  if (NT_SUCCESS(dwStatus)) {
    PublishDirectSlot(lpMainExt, dwSlot);
  }
  ExReleaseFastMutex(&lpMainExt->fmBoard[dwSlot]);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  LogPrintf("DEBUG> Open board for 'DirectIO'. dwHandle=%d", dwSlot);
  // Powers the device up for the new slot; LeaveDirectIo is the counterpart that takes it down to
  // D3.
  SetPnpDevicePowerState(lpMainExt, dwPnpIndex, PowerDeviceD0);
  *lpdwHandle = dwSlot;
  return STATUS_SUCCESS;
}

// An existing slot is looked for before a free one, so that one board does not end up in two
// slots. The busy status is not a success code, so the handle written beside it never reaches the
// requester.
NTSTATUS dwDirectOpenLocked(TMainExt* lpMainExt, const TDirectOpenParams& Params, PULONG lpdwHandle) {
  ULONG dwPnpIndex;
  const NTSTATUS dwStatus = dwFindPnpBoardByBase(lpMainExt, Params.dwBase, &dwPnpIndex);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG dwOpenSlot = dwFindOpenSlot(lpMainExt, dwPnpIndex);
  if (dwOpenSlot < QUILLMX_MAX_BOARDS) {
    *lpdwHandle = dwOpenSlot;
    return dwMarkRunningBoard(lpMainExt, dwOpenSlot);
  }
  return dwOpenNewDirectSlot(lpMainExt, dwPnpIndex, Params.dwDspType, lpdwHandle);
}

}  // namespace

NTSTATUS dwIoctlDirectOpenBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TDirectOpenParams Params{};
  const ULONG dwTaken = lpRequest->dwInputLength >= sizeof(Params) ? sizeof(Params) : sizeof(Params.dwBase);
  RtlCopyMemory(&Params, lpRequest->lpBuffer, dwTaken);
  if (Params.dwBase == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG dwHandle = QUILLMX_INVALID_HANDLE;
  TBoardLifetime Lifetime(lpMainExt);
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  const NTSTATUS dwStatus = dwDirectOpenLocked(lpMainExt, Params, &dwHandle);
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  FlushMonitorLog();
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  RtlCopyMemory(lpRequest->lpBuffer, &dwHandle, sizeof(dwHandle));
  lpRequest->dwInformation = sizeof(dwHandle);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlDirectCloseBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  ULONG dwHandle;
  RtlCopyMemory(&dwHandle, lpRequest->lpBuffer, sizeof(dwHandle));
  TBoardLifetime Lifetime(lpMainExt);
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwHandle, &lpBoard);
  if (NT_SUCCESS(dwStatus)) {
    if (lpBoard->dwState == BOARD_STATE_RUNNING_DIRECT_IO) {
      SetSlotState(lpMainExt, dwHandle, BOARD_STATE_RUNNING);
    } else if (lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
      CloseBoard(lpMainExt, lpBoard);
    } else {
      dwStatus = STATUS_ILLEGAL_FUNCTION;
    }
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  }
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  FlushMonitorLog();
  return dwStatus;
}

NTSTATUS dwIoctlDeviceTest(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (lpRequest->dwInputLength < DEVICE_TEST_BUFFER_SIZE || lpRequest->dwOutputLength < DEVICE_TEST_BUFFER_SIZE) {
    LogPrintf("ERROR> (dwIoctlDeviceTest). Input buffer TOO SMALL.");
    return STATUS_BUFFER_TOO_SMALL;
  }
  ULONG dwHandle;
  RtlCopyMemory(&dwHandle, lpRequest->lpBuffer, sizeof(dwHandle));
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR> (dwIoctlDeviceTest). Call 'dwIoctlLockBoard' return error. dwBoardHandle=%d", dwHandle);
    return dwStatus;
  }
  TBoardSpinLock BoardLock;
  // No work is done under the lock: the request succeeds only once both locks could be taken.
  AcquireBoardSpinLock(lpMainExt, dwHandle, &BoardLock);
  ReleaseBoardSpinLock(lpMainExt, dwHandle, &BoardLock);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  lpRequest->dwInformation = DEVICE_TEST_BUFFER_SIZE;
  return STATUS_SUCCESS;
}

void LeaveDirectIo(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  LogPrintf("DEBUG> Board closed by 'DirectIO'. dwHandle=%d", dwSlot);
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  __atomic_store_n(&lpBoard->dwHandle, QUILLMX_INVALID_HANDLE, __ATOMIC_RELEASE);
  lpBoard->dwState = BOARD_STATE_FREE;
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  // The index is still readable after the slot is freed, and the caller's board-table mutex keeps
  // a new direct open from reusing the slot before this read.
  SetPnpDevicePowerState(lpMainExt, lpBoard->dwPciIndex, PowerDeviceD3);
}

void ResumeDirectIo(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwChannelOption) {
  // Saved first, because PrepareDirectSlot zeroes the slot that holds it.
  const ULONG dwPnpIndex = lpMainExt->Boards[dwSlot].dwPciIndex;
  // Turns the channel option back into a DSP type: 2 gives 1, any other option gives 0.
  const ULONG dwDspType = dwChannelOption == 2 ? 1 : 0;
  PrepareDirectSlot(lpMainExt, dwSlot, dwPnpIndex);
  if (!NT_SUCCESS(dwOpenDirectResources(lpMainExt, dwSlot, dwDspType))) {
    LogPrintf("ERROR> Board left 'DirectIO' on close. dwHandle=%d", dwSlot);
    SetPnpDevicePowerState(lpMainExt, dwPnpIndex, PowerDeviceD3);
    return;
  }
  PublishDirectSlot(lpMainExt, dwSlot);
}
