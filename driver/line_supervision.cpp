#include "line_supervision.h"

#include "line_receipts.h"
#include "monitor_log.h"
#include "play_engine.h"
#include "process_context.h"

namespace {

constexpr ULONG kPlayModeStopping = 18;
constexpr ULONG kLineFailed = 1u << 31;
constexpr ULONG kReportedClear[] = {LINE_STATUS_INCOMING_CALL, 1u << 29};
constexpr ULONG kConnected = LINE_STATUS_UNDETERMINED | LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED;

// Ticks of one play block for the codec; 0 for a codec that is not paced.
ULONG dwTicksPerBlock(ULONG dwCodec, BOOLEAN blIsdnm) {
  if (dwCodec >= 1 && dwCodec <= 5) {
    return blIsdnm ? 1 : 2;
  }
  if (dwCodec == 6) {
    return 1;
  }
  if (dwCodec == 7 || dwCodec == 8) {
    return 3;
  }
  return 0;
}

}  // namespace

void CheckPlayTimers(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const ULONG dwNow = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
  for (ULONG i = 0; i < lpBoard->dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    TLine* lpLine = &lpBoard->Lines[i];
    if (lpLine->dwPlayMode == 0 || lpLine->dwPlayMode == kPlayModeStopping || lpLine->dwPlayTick == 0) {
      continue;
    }
    const BOOLEAN blIsdnm = lpLine->bKind == LINE_KIND_ISDNM;
    const ULONG dwPerBlock = dwTicksPerBlock(lpLine->dwPlayMode, blIsdnm);
    // Only whole blocks count. For codec 1 on a line that is not ISDNM, play tick 100 and count
    // 105 give 5 / 2 = 2 blocks; the tick then moves to 104, so the odd tick goes towards the next
    // block.
    const ULONG dwDue = dwPerBlock != 0 ? (dwNow - lpLine->dwPlayTick) / dwPerBlock : 0;
    if (dwDue == 0) {
      continue;
    }
    lpLine->dwPlayTick += dwDue * dwPerBlock;
    // A tick that wraps to exactly 0 would read as no timer and stop the pacing, so it becomes 1.
    if (lpLine->dwPlayTick == 0) {
      lpLine->dwPlayTick = 1;
    }
    if (blIsdnm) {
      dwPumpIsdnmEmulationBlocks(lpMainExt, dwSlot, lpLine, dwDue);
    } else {
      dwPumpPlayBlocks(lpMainExt, dwSlot, lpLine, dwDue);
    }
    if (dwDue > 1) {
      LogPrintf("DEBUG> More than 2 block delayed on the Line=%d", i);
    }
  }
}

void CheckLineTimeouts(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (lpBoard->dwFxoLines == 0) {
    return;
  }
  const ULONG dwNow = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
  for (ULONG i = 0; i < lpBoard->dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    TLine* lpLine = &lpBoard->Lines[i];
    if ((lpLine->bKind != LINE_KIND_FXOM && lpLine->bKind != LINE_KIND_FXO) || lpLine->dwStateStamp == 0 ||
        dwNow - lpLine->dwStateStamp < LINE_SUPERVISION_TICKS) {
      continue;
    }
    // With the stamp at 0 the line is skipped on later ticks, so it is connected and its event
    // posted once per stamp.
    lpLine->dwStateStamp = 0;
    lpLine->Status.dwState |= kConnected;
    lpLine->Status.dwEvents |= kConnected;
    for (const ULONG dwBit : kReportedClear) {
      if ((lpLine->Status.dwState & dwBit) != 0) {
        lpLine->Status.dwEvents |= dwBit;
        lpLine->Status.dwState &= ~dwBit;
      }
    }
    StartLineSession(lpMainExt, dwSlot, i);
    PostLineEvent(lpMainExt, dwSlot, 0, i, LINE_EVENT_CONNECTED);
  }
}

void MarkBoardLinesFailed(TBoard* lpBoard) {
  for (ULONG i = 0; i < lpBoard->dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    // The event bit is set even when the state bit already is, so a failure after a status read is
    // reported again.
    lpBoard->Lines[i].Status.dwEvents |= kLineFailed;
    lpBoard->Lines[i].Status.dwState |= kLineFailed;
  }
}

void FailBoardPass(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwErrorState) {
  lpMainExt->Boards[dwSlot].dwPassErrorState = dwErrorState;
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, dwErrorState, __ATOMIC_RELAXED);
}
