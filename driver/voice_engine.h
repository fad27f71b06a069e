// The voice record engine as line receipts and line requests reach it: starting and
// stopping a line's recording, releasing its voice resource, and the recorded blocks. The
// voice engine family fills these in; until then no line records and no line holds a
// voice resource.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Starts recording in the mode (the line's requested record mode); mode 0 stops nothing.
NTSTATUS dwStartLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);
// Stops recording, keeping the requested mode.
void StopLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Stops recording and playing and gives the line's voice resource back.
void ReleaseLineVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Forgets the half-built GSM frames of play and record.
void ClearLineGsmStaging(TLine* lpLine);
// A voice receipt (type 0x02): the receipt's words from word 0 on.
void WriteVoiceBlock(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwReceipt, ULONG dwWords);
