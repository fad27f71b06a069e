// The DSP budget of a board: ICOS (interface), voice, conference and conference-channel
// resources are charged to one DSP and refused when none has room. A DSP has room for a
// weight w while const system weight + load + w < TMS_LOAD_BUDGET (always, with the
// no-check flag, which charges a load of 1 instead).
//
// The control routines work on the record alone; the board routines take the board's spin
// lock (unless the caller already runs at DISPATCH_LEVEL or holds it) and log the change.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Zeroes counts, weights, loads and tables, closes every conference and links the
// descriptors into the free list; the DSP count and version stay.
void InitTspControl(TTspControl* lpTsp);

// The index of the main DSP, and the DSP index of the DSP at a position of the receipt order
// (attics first, main last).
ULONG dwGetMainTmsIndex(const TTspControl* lpTsp);
ULONG dwGetTmsIndexOfPosition(const TTspControl* lpTsp, ULONG dwPosition);

// Takes a descriptor off the free list; null when the list is empty or broken.
TTspResourse* _OpenTspResourse(TTspControl* lpTsp);
// Links a descriptor back in; FALSE (logged) for a bad descriptor or a broken list.
BOOLEAN _CloseTspResourse(TTspControl* lpTsp, TTspResourse* lpResourse);

// Each sets *lpSum to const + load of the DSP charged (0 when nothing was charged).
TTspResourse* OpenIntfsTspResourse(TTspControl* lpTsp, ULONG dwChannel, ULONG dwMask, PLONG lpSum);
void CloseIntfsTspResourse(TTspControl* lpTsp, ULONG dwChannel, PLONG lpSum);
TTspResourse* OpenVoiceTspResourse(TTspControl* lpTsp, ULONG dwChannel, ULONG dwCoder, ULONG dwDecoder,
                                   PLONG lpSum);
void CloseVoiceTspResourse(TTspControl* lpTsp, ULONG dwChannel, PLONG lpSum);

// Conferences on the main DSP: 0 or 0xC00000A3.
NTSTATUS _OpenNewConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference);
NTSTATUS _CloseConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference);
NTSTATUS _AddChnToConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference);
NTSTATUS _RemoveChnFromConferenceTspResourse(TTspControl* lpTsp, ULONG dwConference);

// The weight entry of a DSP by weight code: 0 const system weight, 1..23 coder, 0x80 | 0..23
// decoder, 64..71 ICOS property bit, 96 conference server, 112 summ server; null otherwise.
SHORT* lpGetTspWeightEntry(TTspControl* lpTsp, ULONG dwDsp, ULONG dwCode);

// Board wrappers (board's spin lock, logging).
TTspResourse* lpTspOpenIcos(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMask);
void TspCloseIcos(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
TTspResourse* lpTspOpenVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwChannel, ULONG dwCoder, ULONG dwDecoder);
void TspCloseVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwChannel);
NTSTATUS dwTspOpenConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference);
NTSTATUS dwTspCloseConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference);
NTSTATUS dwTspAddToConf(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference, ULONG dwChannel);
NTSTATUS TspExcludeFromConf(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference, ULONG dwChannel);

// "WEIGHTS> " and const + load of every DSP, to the monitor.
void LogTspWeights(const TTspControl* lpTsp);
