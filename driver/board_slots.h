// Board slots: their initial state and the release of a slot.
#pragma once

#include "driver_state.h"

// Every slot free: handle QUILLMX_INVALID_HANDLE, its fast mutex and spin lock initialised,
// its back pointer cleared.
void InitBoardSlots(TMainExt* lpMainExt);
// Releases a slot (caller holds the lifetime lock, the board-table mutex and, for an open
// slot, the board's fast mutex). A slot open for direct I/O only is freed and its host-access channel closed.
// Otherwise an open slot is hidden first, under its spin lock, and its DSP reset unless
// the open asked to keep it running; a slot of a failed open has its DSP reset too. Then
// the voice devices are retired (deleted when the lifetime lock is released), the rings,
// exchange buffers and the host-access channel go, the PnP device is powered down and the
// slot is free.
void CloseBoard(TMainExt* lpMainExt, TBoard* lpBoard);
