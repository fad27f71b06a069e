// Line switching as hang-up and the voice engine reach it: a line that is released loses its
// links to other lines; a line's voice resource is connected to the line's signal for
// recording and to the line's output for playing. The switching family fills in the links
// between lines; until then no line is linked and a recording line records its own signal.
#pragma once

#include "driver_state.h"

// Removes every link of the line (board mutex held, or the DPC's pass).
void ReleaseLineLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Connects (blOn) the line's signal to its voice resource's input, or disconnects it.
NTSTATUS dwLinkIntToVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn);
// Connects (blOn) the voice resource's output to the line, or disconnects the line's input.
NTSTATUS dwLinkVoiceResourceToLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn);
