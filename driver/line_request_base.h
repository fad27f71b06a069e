// What every line control request shares: reading its TLineParams input, the interrupt
// check, the board-and-line lock, the line-kind check and queueing command words. A
// request runs these steps in order and the first that fails ends it:
//   1. sizes (the control-code table, before the handler runs): 0xC0000023
//   2. the interrupt is connected: 0xC00000A3
//   3. the request's value checks: 0xC000000D
//   4. the board-and-line lock: board open, line below dwMaxLines, line not locked; the
//      board's fast mutex is held from here to the end
//   5. the line kind: 0xC00000AF
//   6. the commands, in order (a refused one ends the request; those before stay queued)
//   7. the stored values; the board's mutex is released.
#pragma once

#include <wdm.h>

#include <quill/command_word.h>
#include <quill/enums.h>

#include "driver_state.h"
#include "ioctl_main.h"

// Line kinds as a mask of (1 << TLineKind).
#define LINE_KIND_BIT(Kind) (1u << (Kind))
inline constexpr ULONG LINE_KINDS_ALL = 0xFF;
// Every kind but E1MON and ISDNM.
inline constexpr ULONG LINE_KINDS_NOT_MONITOR =
    LINE_KINDS_ALL & ~(LINE_KIND_BIT(LINE_KIND_E1MON) | LINE_KIND_BIT(LINE_KIND_ISDNM));
inline constexpr ULONG LINE_KINDS_EXCHANGE = LINE_KIND_BIT(LINE_KIND_FXOM) | LINE_KIND_BIT(LINE_KIND_FXO);
// The most a command word's parameter field carries.
inline constexpr ULONG LINE_COMMAND_PARAM_MAX = 0xFF;

// A line request between the lock and its end.
struct TLineRequest {
  TMainExt* lpMainExt;
  ULONG dwSlot;
  ULONG dwLine;
  TBoard* lpBoard;
  TLine* lpLine;
};

// The u32 at word dwIndex of the request's input (the dispatch has checked the length).
ULONG dwInputWord(const TIoctlRequest* lpRequest, ULONG dwIndex);

// Step 2: 0xC00000A3 while the interrupt is not connected.
NTSTATUS dwCheckInterruptConnected(const TMainExt* lpMainExt);
// Step 4 for the board handle and line of the input's first two words; on success the
// caller holds the board's fast mutex and must call EndLineRequest.
NTSTATUS dwBeginLineRequest(TMainExt* lpMainExt, const TIoctlRequest* lpRequest, TLineRequest* lpLineRequest);
// Step 5: 0xC00000AF unless the line's kind is in the mask.
NTSTATUS dwCheckLineKind(const TLineRequest* lpLineRequest, ULONG dwKinds);
void EndLineRequest(TLineRequest* lpLineRequest);

// Queues opcode (parameter) for the request's line.
NTSTATUS dwQueueLineCommand(TLineRequest* lpLineRequest, ULONG dwOpcode, ULONG dwParam);
NTSTATUS dwQueueLineWords(TLineRequest* lpLineRequest, const ULONG* lpdwWords, ULONG dwCount);

// Lines of the board that run off the H.100 bus.
inline BOOLEAN blIsH100Line(const TLine* lpLine) { return lpLine->bKind == LINE_KIND_H100; }
// The line's hardware function mask (LINE_HW_*).
ULONG dwGetLineHardwareMask(const TLineRequest* lpLineRequest);

// A simple line request: dwValues u32 values after {handle, line}, each at most its bound
// (checked before the lock, or after it with blCheckAfterLock), optional further checks,
// the allowed line kinds and the request's action.
inline constexpr ULONG LINE_VALUE_ANY = 0xFFFFFFFF;
typedef BOOLEAN (*TLineValueCheck)(const ULONG* lpdwValues);
typedef NTSTATUS (*TLineAction)(TLineRequest* lpLineRequest, const ULONG* lpdwValues);
struct TLineRequestRule {
  ULONG dwValues;
  ULONG adwMax[5];
  TLineValueCheck lpfnCheck;
  BOOLEAN blCheckAfterLock;
  ULONG dwKinds;
  TLineAction lpfnAction;
};
NTSTATUS dwRunLineRequest(TMainExt* lpMainExt, const TIoctlRequest* lpRequest, const TLineRequestRule* lpRule);
