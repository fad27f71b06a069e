// The line's ICOS resource: the DSP interface resource a line holds while it needs echo
// cancelling, DTMF, tone or caller-ID detection or level reports, and the sequences that
// send a line's stored parameters to it.
//
// Attaching a resource needs the board's DSP resource accounting; until that is part of the
// driver no line holds one, and the values the line requests store wait in the line record.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline BOOLEAN blHasIcosResource(const TLine* lpLine) { return lpLine->dwIcos != 0; }

// Attaches (blAttach) the resource the line's parameters ask for, or detaches it. Board
// mutex held (requests) or the DPC's pass (receipts).
NTSTATUS dwSetLineIcosResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blAttach);

// Echo canceller on: 0xAF (1), 0x88 (NLP), then the 0x41 block {threshold, level, type};
// off: 0xAF (0), 0x88 (0). Stops at the first command the queue refuses.
NTSTATUS dwSendEchoCancellerParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// 0xA6 (caller-ID mode, 11 for mode 4); modes 1 and 2 also 0xAB, 0xAC, 0xAD, 0xAE.
NTSTATUS dwResendAonParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The record path's values when recording starts with a voice codec: 0xB3 (record gain),
// 0xA1, 0xA2, 0x8C (AGC range, time, noise threshold), 0xBF, 0x99, 0x9A (VOX on, level,
// time), 0x8D (DTMF filtering).
NTSTATUS dwResendRecordParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The caller-ID mode as the DSP takes it.
ULONG dwGetAonCommandMode(ULONG dwMode);
