// Conferences. Each board mixes its own members in a board conference on its main DSP; a
// global conference (one record per conference number in the main extension) spans
// boards by joining every two member boards over the H.100 bus with one interface line on
// each side, which is itself a member of its board's conference. The DSP budget is charged
// for each board conference and each member.
//
// Callers hold the board's fast mutex (requests) or run the DPC's pass (hang-up); board
// conference changes run under the board's spin lock. The global conference records, and
// the pairs that reach other boards, change only with every board's spin lock held.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// The line is a member of a board conference: it neither records, plays nor takes an ICOS
// resource of its own meanwhile.
inline BOOLEAN blInConference(const TLine* lpLine) { return lpLine->dwConference < TSP_CONFERENCES; }

// Every record free and not in use (driver start).
void InitGlobalConferences(TMainExt* lpMainExt);
// The board's membership map empty (board open).
void InitBoardConferences(TBoard* lpBoard);

// The board conference: 0xC000000D for a bad number or a line that is no member,
// 0x80000011 for a line already a member (or linked, or in another conference).
NTSTATUS dwAddLineToConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference);
NTSTATUS dwRemoveLineFromConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference);
// The global conference: the line joins or leaves; boards join and leave with their first
// and last member. 0x8000001A when no interface line or pair slot is left. The caller
// holds every board's spin lock.
NTSTATUS dwAddToGlobalConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference);
NTSTATUS dwRemoveFromGlobalConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference);
// Takes every line of the board out of the global conferences; sends nothing.
void RemoveBoardFromGlobalConferences(TMainExt* lpMainExt, ULONG dwSlot);
// Takes the line out of its conference (hang-up and release).
void CloseLineConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);

NTSTATUS dwIoctlSetConference(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
