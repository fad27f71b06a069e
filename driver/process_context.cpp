#include "process_context.h"

#include "board_checks.h"
#include "board_slots.h"
#include "monitor_log.h"

namespace {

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

BOOLEAN blIsAnyProcessAttached(const TBoard* lpBoard) {
  for (const TProcessContext* lpContext : lpBoard->lpProcess) {
    if (lpContext != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

NTSTATUS dwAddProcessContext(TMainExt* lpMainExt, PIRP lpIrp) {
  PEPROCESS lpProcess = IoGetRequestorProcess(lpIrp);
  if (lpProcess == nullptr) {
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  TProcessContext* lpContext = nullptr;
  if (lpFindContext(lpMainExt, lpProcess) == nullptr) {
    lpContext = lpFindContext(lpMainExt, nullptr);
  }
  if (lpContext == nullptr) {
    ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  TMemBlock mbEvents;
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
  lpFile->FsContext = nullptr;
  BOOLEAN abClose[QUILLMX_MAX_BOARDS] = {};
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  TMemBlock mbEvents = ClearContext(lpContext);
  DetachProcessFromBoards(lpMainExt, lpContext, abClose);
  ExReleaseFastMutex(&lpMainExt->fmProcessContexts);
  CloseMemBlock(&mbEvents);
  CloseBoardsWithoutProcess(lpMainExt, abClose);
  FlushMonitorLog();
}

void ReleaseAllProcessContexts(TMainExt* lpMainExt) {
  TMemBlock mbEvents[QUILLMX_PROCESS_CONTEXTS] = {};
  BOOLEAN abClose[QUILLMX_MAX_BOARDS] = {};
  ExAcquireFastMutex(&lpMainExt->fmProcessContexts);
  for (ULONG i = 0; i < QUILLMX_PROCESS_CONTEXTS; ++i) {
    TProcessContext* lpContext = &lpMainExt->ProcessContexts[i];
    if (lpContext->lpProcess != nullptr) {
      mbEvents[i] = ClearContext(lpContext);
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
    if (lpBoard->dwHandle == QUILLMX_INVALID_HANDLE || lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
      continue;
    }
    BOOLEAN blWasAttached = FALSE;
    for (TProcessContext*& lpSlot : lpBoard->lpProcess) {
      if (lpSlot == lpContext) {
        lpSlot = nullptr;
        blWasAttached = TRUE;
      }
    }
    for (TLine& Line : lpBoard->Lines) {
      if (Line.lpOwner == lpContext) {
        Line.lpOwner = nullptr;
      }
    }
    if (blWasAttached && !blIsAnyProcessAttached(lpBoard)) {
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
    if (lpBoard->dwHandle != QUILLMX_INVALID_HANDLE && !blIsAnyProcessAttached(lpBoard)) {
      CloseBoard(lpMainExt, lpBoard);
    }
    ExReleaseFastMutex(&lpMainExt->fmBoard[i]);
    ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  }
}
