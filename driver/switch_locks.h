// What the switching requests share: the board locks, and a request's
// input record read whole (the dispatch has checked its least length).
#pragma once

#include <wdm.h>

#include "board_checks.h"
#include "board_locks.h"
#include "driver_state.h"
#include "ioctl_main.h"

template <class TRecord>
TRecord ReadRequestRecord(const TIoctlRequest* lpRequest) {
  TRecord Record{};
  RtlCopyMemory(&Record, lpRequest->lpBuffer,
                lpRequest->dwInputLength < sizeof(Record) ? lpRequest->dwInputLength : sizeof(Record));
  return Record;
}

// The board's line record for a line number that names one of its lines; null otherwise.
inline TLine* lpGetBoardLine(TBoard* lpBoard, ULONG dwLine) {
  return dwLine < lpBoard->dwMaxLines && dwLine < QUILLMX_MAX_LINES ? &lpBoard->Lines[dwLine] : nullptr;
}
