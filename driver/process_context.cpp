#include "process_context.h"

#include "board_checks.h"
#include "board_close.h"
#include "board_slots.h"
#include "isdn_stream_device.h"
#include "monitor_log.h"

namespace {

// An entry without a process is free, so searching for null yields a free entry. The caller holds
// the process-context mutex, or the entry could be taken before it is used.
TProcessContext* lpFindContext(TMainExt* lpMainExt, PEPROCESS lpProcess) {
  for (TProcessContext& Context : lpMainExt->ProcessContexts) {
    if (Context.lpProcess == lpProcess) {
      return &Context;
    }
  }
  return nullptr;
}

// Clears the context's key and flag under its spin lock and takes its ring out, to be freed
// once no lock is held (caller holds the process-context mutex).
TMemBlock ClearContext(TProcessContext* lpContext) {
  KLOCK_QUEUE_HANDLE hLock;
  KeAcquireInStackQueuedSpinLock(&lpContext->slLock, &hLock);
  lpContext->lpProcess = nullptr;
  lpContext->dwEnabled = 0;
  const TMemBlock mbEvents = DetachMemBlock(&lpContext->mbEvents);
  KeReleaseInStackQueuedSpinLock(&hLock);
  return mbEvents;
}

// Clears the context from the board's slots and its lines (caller holds the process-context
// mutex); TRUE when it was attached.
BOOLEAN blDetachFromBoard(TBoard* lpBoard, const TProcessContext* lpContext) {
  BOOLEAN blWasAttached = FALSE;
  for (TProcessContext*& lpSlot : lpBoard->lpProcess) {
    if (lpSlot == lpContext) {
      lpSlot = nullptr;
      blWasAttached = TRUE;
    }
  }
  // Ownership is cleared whether or not a slot matched, so that no line of this board keeps
  // pointing at an entry another process may claim next.
  for (TLine& Line : lpBoard->Lines) {
    if (__atomic_load_n(&Line.lpOwner, __ATOMIC_RELAXED) == lpContext) {
      __atomic_store_n(&Line.lpOwner, nullptr, __ATOMIC_RELAXED);
    }
  }
  return blWasAttached;
}

BOOLEAN blIsSlotOpen(const TBoard* lpBoard) {
  return __atomic_load_n(&lpBoard->dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE;
}

}  // namespace

NTSTATUS dwAddProcessContext(TMainExt* lpMainExt, PIRP lpIrp) {
  PEPROCESS lpProcess = IoGetRequestorProcess(lpIrp);
  if (lpProcess == nullptr) {
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  TProcessContext* lpContext = nullptr;
  // A process that has an entry already leaves lpContext null and so gets the same refusal as a
  // full table: its second handle is not given a context of its own.
  if (lpFindContext(lpMainExt, lpProcess) == nullptr) {
    lpContext = lpFindContext(lpMainExt, nullptr);
  }
  if (lpContext == nullptr) {
    ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  TMemBlock mbEvents;
  // The ring is allocated before the entry is touched, so a failure leaves the entry free. The
  // mutex stays held meanwhile, which keeps another CREATE from picking the same entry.
  if (dwOpenMemBlock(&mbEvents, EVENT_RING_SIZE) == 0) {
    ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
    return STATUS_NO_MEMORY;
  }
  KLOCK_QUEUE_HANDLE hLock;
  KeAcquireInStackQueuedSpinLock(&lpContext->slLock, &hLock);
  lpContext->mbEvents = mbEvents;
  lpContext->dwEnabled = 0;
  lpContext->lpProcess = lpProcess;
  KeReleaseInStackQueuedSpinLock(&hLock);
  ExReleaseFastMutex(&lpMainExt->fmProcessContexts);

  IoGetCurrentIrpStackLocation(lpIrp)->FileObject->FsContext = lpContext;
  return STATUS_SUCCESS;
}

void RemoveProcessContext(TMainExt* lpMainExt, PIRP lpIrp) {
  PFILE_OBJECT lpFile = IoGetCurrentIrpStackLocation(lpIrp)->FileObject;
  auto* lpContext = static_cast<TProcessContext*>(lpFile->FsContext);
  if (lpContext == nullptr) {
    return;
  }
  // With the pointer cleared first, a repeated call for this file object ends at the null check
  // above.
  lpFile->FsContext = nullptr;
  BOOLEAN abClose[QUILLMX_MAX_BOARDS] = {};
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  // Emptying and detaching share one hold of the mutex. Were it dropped in between, a new CREATE
  // could claim the entry while boards still point at it, and would inherit those attachments.
  TMemBlock mbEvents = ClearContext(lpContext);
  DetachProcessFromBoards(lpMainExt, lpContext, abClose);
  ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
  CloseMemBlock(&mbEvents);
  CloseBoardsWithoutProcess(lpMainExt, abClose);
  FlushMonitorLog();
}

void ReleaseAllProcessContexts(TMainExt* lpMainExt) {
  // Rings are collected by entry index and freed after the mutex is released; entries that had no
  // process leave a zeroed block here.
  TMemBlock mbEvents[QUILLMX_PROCESS_CONTEXTS] = {};
  BOOLEAN abClose[QUILLMX_MAX_BOARDS] = {};
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  for (ULONG i = 0; i < QUILLMX_PROCESS_CONTEXTS; ++i) {
    TProcessContext* lpContext = &lpMainExt->ProcessContexts[i];
    if (lpContext->lpProcess != nullptr) {
      mbEvents[i] = ClearContext(lpContext);
      // The flags add up over the loop. With two processes on one board, the first pass finds the
      // second still attached and sets nothing; the second pass empties the slots and flags the
      // board.
      DetachProcessFromBoards(lpMainExt, lpContext, abClose);
    }
  }
  ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
  for (TMemBlock& Ring : mbEvents) {
    CloseMemBlock(&Ring);
  }
  CloseBoardsWithoutProcess(lpMainExt, abClose);
}

void DetachProcessFromBoards(TMainExt* lpMainExt, TProcessContext* lpContext, BOOLEAN* lpbClose) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    TBoard* lpBoard = &lpMainExt->Boards[i];
    if (!blIsSlotOpen(lpBoard) || lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
      continue;
    }
    // Both conditions count: a board this context was not attached to is not flagged, even if its
    // slots are empty. Flags are only set here, so the caller must pass in a zeroed array.
    if (blDetachFromBoard(lpBoard, lpContext) && !blIsAnyProcessAttached(lpBoard)) {
      lpbClose[i] = TRUE;
    }
  }
}

void CloseBoardsWithoutProcess(TMainExt* lpMainExt, const BOOLEAN* lpbClose) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    if (!lpbClose[i]) {
      continue;
    }
    ExAcquireFastMutex(&lpMainExt->fmBoardTable);
    ExAcquireFastMutex(&lpMainExt->fmBoard[i]);
    TBoard* lpBoard = &lpMainExt->Boards[i];
    BOOLEAN blClosedIsdnm = FALSE;
    if (lpBoard->dwHandle != QUILLMX_INVALID_HANDLE && !blIsAnyProcessAttached(lpBoard)) {
      blClosedIsdnm = lpBoard->dwIsdnmLines != 0;
      CloseBoardAndMoveInterrupt(lpMainExt, i);
    }
    ExReleaseFastMutex(&lpMainExt->fmBoard[i]);
    ExReleaseFastMutex(&lpMainExt->fmBoardTable);
    if (blClosedIsdnm) {
      PutIsdnStreamBoardRecord(lpMainExt, i, FALSE);
    }
  }
}

TProcessContext* lpGetRequestProcessContext(PIRP lpIrp) {
  PFILE_OBJECT lpFile = IoGetCurrentIrpStackLocation(lpIrp)->FileObject;
  return lpFile != nullptr ? static_cast<TProcessContext*>(lpFile->FsContext) : nullptr;
}

NTSTATUS dwDeviceAddProcessContext(TMainExt* lpMainExt, ULONG dwSlot, TProcessContext* lpContext) {
  if (lpContext == nullptr) {
    return STATUS_ACCESS_VIOLATION;
  }
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  // The context may have been released before the mutex was taken; attaching it then would leave
  // the board pointing at a free entry.
  if (lpContext->lpProcess == nullptr) {
    ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
    return STATUS_ACCESS_VIOLATION;
  }
  NTSTATUS dwStatus = STATUS_MORE_PROCESSING_REQUIRED;
  TProcessContext** lppFree = nullptr;
  for (TProcessContext*& lpAttached : lpBoard->lpProcess) {
    if (lpAttached == lpContext) {
      dwStatus = STATUS_SUCCESS;
      // Dropping the free slot found earlier prevents a second entry for the same context. With
      // slots {A, null, X} and X to attach, slot 1 is noted first, then the match at slot 2 clears
      // it and nothing is written.
      lppFree = nullptr;
      break;
    }
    if (lpAttached == nullptr && lppFree == nullptr) {
      lppFree = &lpAttached;
    }
  }
  if (lppFree != nullptr) {
    *lppFree = lpContext;
    dwStatus = STATUS_SUCCESS;
  }
  ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
  return dwStatus;
}

void DeviceRemoveProcessContext(TMainExt* lpMainExt, ULONG dwSlot, TProcessContext* lpContext) {
  if (lpContext == nullptr) {
    return;
  }
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  KLOCK_QUEUE_HANDLE hLock;
  KeAcquireInStackQueuedSpinLock(&lpContext->slLock, &hLock);
  // Unlike the release path, this flags no board for closing. The context keeps its process and
  // ring, so it can be attached again.
  blDetachFromBoard(&lpMainExt->Boards[dwSlot], lpContext);
  KeReleaseInStackQueuedSpinLock(&hLock);
  ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
}

// Detaching nulls a slot in place and leaves gaps, so an empty first slot proves nothing and the
// scan runs on to the first used one.
BOOLEAN blIsAnyProcessAttached(const TBoard* lpBoard) {
  for (const TProcessContext* lpContext : lpBoard->lpProcess) {
    if (lpContext != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

void PostLineEvent(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwParameter, ULONG dwLine, ULONG dwEvent) {
  // Contexts keep events only while enabled, and no request enables one.
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwParameter);
  UNREFERENCED_PARAMETER(dwLine);
  UNREFERENCED_PARAMETER(dwEvent);
}
