/*
 * Prepares a line for a call and cleans it up afterwards. A start attaches the ICOS resource
 * before it marks the line active and starts recording; a hang-up turns level mode off and
 * releases voice before it clears the status, then detaches the resource. Digit counts and status
 * bits change under the board's spin lock, while commands are queued outside the lock taken here.
 */
#include "line_sessions.h"

#include <quill/command_word.h>

#include "board_checks.h"
#include "command_queue.h"
#include "icos_resource.h"
#include "line_status_bits.h"
#include "voice_engine.h"

namespace {

// Bits 4, 5, 3, 9, 7, 6, 8, 13, 11, 12, 10, 16, 19, 17, 20, 21, 22, 1, 23, 0 and 29.
constexpr ULONG kCallBits =
    LINE_STATUS_ANSWERED | LINE_STATUS_CONNECTED | LINE_STATUS_INCOMING_CALL | LINE_STATUS_BUSY |
    LINE_STATUS_DIAL_TONE | LINE_STATUS_REPORT_4 | LINE_STATUS_RING_BACK | LINE_STATUS_DIAL_DONE |
    LINE_STATUS_PULSE_DIGITS | LINE_STATUS_DTMF_DIGITS | LINE_STATUS_CALLER_ID | LINE_STATUS_UNDETERMINED |
    LINE_STATUS_VOICE_STATE_19 | LINE_STATUS_VOX | LINE_STATUS_OUTGOING_TIME_SLOT | LINE_STATUS_VOICE_STATE_21 |
    LINE_STATUS_VOICE_READY | LINE_STATUS_ACCUMULATOR | LINE_STATUS_FLASH | LINE_STATUS_ACTIVE |
    LINE_STATUS_LINE_BREAK;

void QueueLevelMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwOn) {
  const ULONG dwWord = LINE_COMMAND(0xAA, dwOn, dwLine);
  dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, &dwWord, 1);
}

// Zeroing the first four bytes ends the string at once; the bytes after them keep their old
// contents.
void ClearFirstWord(CHAR* lpszText) { RtlZeroMemory(lpszText, sizeof(ULONG)); }

}  // namespace

void ResetLineStatus(TLine* lpLine) {
  TLineStatus* lpStatus = &lpLine->Status;
  lpStatus->szCallerName[0] = '\0';
  ReportLineBitsClear(lpStatus, kCallBits);
  SetLineBits(lpStatus, LINE_STATUS_LEVEL);
  lpStatus->dwEventParam = 0;
  lpLine->dwDigitFlag = 0;
  // Bit 0 is written directly, so its event bit is raised even if the line was not active before.
  lpStatus->dwState &= ~LINE_STATUS_ACTIVE;
  lpStatus->dwEvents |= LINE_STATUS_ACTIVE;
}

void ResetLineOnHangUp(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  QueueLevelMode(lpMainExt, dwSlot, dwLine, 0);
  ReleaseLineVoice(lpMainExt, dwSlot, dwLine);
  ClearLineGsmStaging(lpLine);
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  // Texts and counts are cleared in one hold of the lock, so that a holder of the lock never finds
  // a count without its digits.
  ClearFirstWord(lpLine->Status.szCallerNumber);
  ClearFirstWord(lpLine->Status.szDtmfDigits);
  ClearFirstWord(lpLine->Status.szDialDigits);
  lpLine->dwPulseDigitCount = 0;
  lpLine->dwDtmfDigitCount = 0;
  lpLine->dwCallingNumberLength = 0;
  lpLine->VoxMode = 0;
  lpLine->Status.dwEvent22Value = 0;  // the VOX block count
  ResetLineStatus(lpLine);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, FALSE);
  // Zero means that no connection is waiting for a caller ID; OnConnected stores a nonzero stamp
  // to begin such a wait.
  lpLine->dwStateStamp = 0;
  // This must follow the detach above. The caller-ID parameters are sent again because the
  // resource has just been rebuilt.
  if ((lpLine->bKind == LINE_KIND_FXOM || lpLine->bKind == LINE_KIND_FXO) &&
      lpLine->Params.dwAonMode == AON_MODE_FSK_ALWAYS) {
    dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, TRUE);
    dwResendAonParams(lpMainExt, dwSlot, dwLine);
  }
}

void StartLineSession(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, TRUE);
  ClearLineGsmStaging(lpLine);
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  lpLine->dwCallingNumberLength = 0;
  lpLine->dwPulseDigitCount = 0;
  lpLine->dwDtmfDigitCount = 0;
  SetLineBits(&lpLine->Status, LINE_STATUS_ACTIVE);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  QueueLevelMode(lpMainExt, dwSlot, dwLine, lpLine->Params.dwLevelMode);
  // Mode 0 also goes through dwStartLineRecord; the oscilloscope mode skips both the start and the
  // emptying of its ring.
  if (lpLine->dwRecMode != RECORD_MODE_OSCILLOSCOPE) {
    dwStartLineRecord(lpMainExt, dwSlot, dwLine, lpLine->dwRecMode);
    AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
    EmptyMemBlock(&lpLine->mbRecLineBuf);
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  }
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  EmptyMemBlock(&lpLine->mbPlayLineBuf);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
}
