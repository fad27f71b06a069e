// Conferences as board close and line hang-up reach them. The conference family fills this in;
// until then no line is in a conference.
#pragma once

#include "driver_state.h"

// Takes every line of the board out of the global conferences; sends nothing.
void RemoveBoardFromGlobalConferences(TMainExt* lpMainExt, ULONG dwSlot);
// Takes the line out of its conference (board mutex held, or the DPC's pass).
void CloseLineConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
