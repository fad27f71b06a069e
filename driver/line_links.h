// Line switching as hang-up reaches it: a line that is released loses its links to other
// lines. The switching family fills this in; until then no line is linked.
#pragma once

#include "driver_state.h"

// Removes every link of the line (board mutex held, or the DPC's pass).
void ReleaseLineLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
