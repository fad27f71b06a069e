// The line's ICOS resource: the DSP interface resource a line holds while it needs echo
// cancelling, DTMF, tone or caller-ID detection or level reports, and the sequences that
// send a line's stored parameters to it.
//
// The resource's property mask (bit 1 interface, 2 echo canceller, 4 DTMF detector, 8 and 16
// tone detectors, 32 and 64 caller-ID detectors) follows from the line's kind, hardware and
// stored parameters; the board's DSP budget is charged for it. Every attach on a line in a
// call sends the line's stored values again, so that the DSP works with the last settings.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline BOOLEAN blHasIcosResource(const TLine* lpLine) { return lpLine->dwIcos != 0; }

// The mask the line needs now; 0: no resource.
ULONG dwGetLinePropertyMask(const TLine* lpLine);
// Attaches (blAttach) the resource the line's parameters ask for, or detaches it (a mask of
// 0 detaches too; the same mask only sends the values again). 0xC00000A3 when the budget has
// no room. Board mutex held (requests) or the DPC's pass (receipts).
NTSTATUS dwSetLineIcosResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blAttach);

// Echo canceller on: 0xAF (1), 0x88 (NLP), then the 0x41 block {threshold, level, type};
// off: 0xAF (0), 0x88 (0). Stops at the first command the queue refuses.
NTSTATUS dwSendEchoCancellerParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The echo-canceller sequence, then (not on E1MON and ISDNM lines) 0xD5 (DTMF dial level),
// 0xD6 (PBX tone level), 0xD7 (tone level), 0x9D (VAD).
NTSTATUS dwResendIcosParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// 0xA9 (ACCU on), and when on 0xA7 (start level), 0xA8 (stop time).
NTSTATUS dwResendAccuParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// 0xA6 (caller-ID mode, 11 for mode 4); modes 1 and 2 also 0xAB, 0xAC, 0xAD, 0xAE.
NTSTATUS dwResendAonParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The record path's values when recording starts with a voice codec: 0xB3 (record gain),
// 0xA1, 0xA2, 0x8C (AGC range, time, noise threshold), 0xBF, 0x99, 0x9A (VOX on, level,
// time), 0x8D (DTMF filtering).
NTSTATUS dwResendRecordParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The caller-ID mode as the DSP takes it.
ULONG dwGetAonCommandMode(ULONG dwMode);
