// The voice play engine as the DPC's play timers reach it. The play family fills these in;
// until then no line plays.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Sends the blocks that are due on the line (board's spin lock held).
void dwPumpPlayBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue);
void dwPumpIsdnmEmulationBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue);
