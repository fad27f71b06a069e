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
