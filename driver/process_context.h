// Process contexts: a process that opens the main or ISDNM device gets one of 32 contexts.
// The context is kept in the file object of the handle that created it, so that CLOSE,
// which may run in any process, removes exactly that context.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// CREATE: a context for the requesting process (0xC0000016 when it has one already or
// none is free; 0xC0000017 without memory for its event ring).
NTSTATUS dwAddProcessContext(TMainExt* lpMainExt, PIRP lpIrp);
// CLOSE: releases the context of the handle and detaches it from every board.
void RemoveProcessContext(TMainExt* lpMainExt, PIRP lpIrp);
// Last close: releases every context that still has a process.
void ReleaseAllProcessContexts(TMainExt* lpMainExt);
// Removes a context from every board and its lines (caller holds the process-context
// mutex); the boards left without any process are added to lpbClose (16 flags) for
// CloseBoardsWithoutProcess, which runs after the mutex is released.
void DetachProcessFromBoards(TMainExt* lpMainExt, TProcessContext* lpContext, BOOLEAN* lpbClose);
void CloseBoardsWithoutProcess(TMainExt* lpMainExt, const BOOLEAN* lpbClose);

// The context of the handle a request came through (main or ISDNM device); null for a
// handle without one.
TProcessContext* lpGetRequestProcessContext(PIRP lpIrp);
// Attaches the context to the open board in the slot (board open): already attached is
// success; no context 0xC0000005; all 32 process slots used 0xC0000016.
NTSTATUS dwDeviceAddProcessContext(TMainExt* lpMainExt, ULONG dwSlot, TProcessContext* lpContext);
// Detaches the context from the board and from the lines it owns (board close); a context
// that is not attached changes nothing.
void DeviceRemoveProcessContext(TMainExt* lpMainExt, ULONG dwSlot, TProcessContext* lpContext);
// Any of the board's 32 process slots set (caller holds the process-context mutex or the
// board's fast mutex).
BOOLEAN blIsAnyProcessAttached(const TBoard* lpBoard);
// A line event for the line's owner. Contexts keep events only while enabled, which no
// request of the driver does: the call stores nothing and costs nothing, at any IRQL up to
// DISPATCH_LEVEL.
void PostLineEvent(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwParameter, ULONG dwLine, ULONG dwEvent);
