// The H.100 bus as board open, close and the interrupt see it: the clock-master election,
// the board's bus mode and its terminator. The H.100 family fills in the election and the
// modes; until then every board keeps the mode it was told and no board is elected.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline constexpr ULONG H100_MODE_SLAVE = 1;
inline constexpr ULONG H100_MODE_MASTER = 2;

// Elects the clock master among the open boards with H.100 (after the interrupt connects
// or moves).
NTSTATUS dwSelectH100MasterBoard(TMainExt* lpMainExt);
// Tells the board its bus mode (H100_MODE_*).
NTSTATUS dwSetH100BoardMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwMode);
// The elected master released the interrupt: the boards' clock modes go back to their
// defaults.
void dwResetH100ClockModes(TMainExt* lpMainExt);
// Queues the terminator command for line 0: 0x89010000 on, 0x89000000 off. The caller
// holds the board's fast mutex.
NTSTATUS dwSetH100Terminator(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn);
