// Global conferences as board close reaches them. The conference family fills this in;
// until then no board is in a global conference.
#pragma once

#include "driver_state.h"

// Takes every line of the board out of the global conferences; sends nothing.
void RemoveBoardFromGlobalConferences(TMainExt* lpMainExt, ULONG dwSlot);
