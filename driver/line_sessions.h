// The line lifecycle that line receipts, the FXO supervision, E1 call control and the hook
// request share: a call starting on a line and a line released. Callable from the DPC's
// pass (board spin lock held) or from a request (board mutex held); they take the board's
// spin lock around the status changes themselves.
#pragma once

#include "driver_state.h"

// The call has started: the ICOS resource attached, the digit counts cleared, bit 0 set,
// level mode sent, recording started in the requested record mode (not for the
// oscilloscope) with an empty record ring, and the play ring emptied.
void StartLineSession(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The line hung up: level mode off, voice released, caller-ID and digit fields and counts
// cleared, ResetLineStatus, the ICOS resource detached (and attached again for caller-ID
// mode 4 on exchange lines), no caller-ID wait.
void ResetLineOnHangUp(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The call bits of the status block reported clear, bit 2 set, bit 0 reported as changed
// and clear; the event parameter, the digit flag and the name's first byte cleared.
// Caller holds the board's spin lock.
void ResetLineStatus(TLine* lpLine);
