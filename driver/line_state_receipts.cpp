// Line state receipts (type 0x01) and line events (type 0x0F): the call's progress on the
// line as the board reports it.
#include "command_queue.h"
#include "conferences.h"
#include "icos_resource.h"
#include "line_events.h"
#include "line_links.h"
#include "line_receipt_handlers.h"
#include "line_sessions.h"
#include "line_status_bits.h"
#include "line_supervision.h"
#include "process_context.h"
#include "voice_devices.h"
#include "voice_engine.h"

namespace {

// Codes of a type 0x01 receipt; a code not listed changes nothing.
enum TLineStateCode : ULONG {
  STATE_RELEASED = 0,
  STATE_RING = 1,
  STATE_ANSWERED = 2,
  STATE_CONNECTED = 3,
  STATE_REPORT_4 = 4,
  STATE_DIAL_TONE = 5,
  STATE_RING_BACK = 6,
  STATE_BUSY = 7,
  STATE_VOICE = 8,
  STATE_LINE_BREAK = 11,
  STATE_FLASH = 12,
  STATE_OUTGOING = 13,
  STATE_DIAL_DONE = 15,
  STATE_VOICE_2 = 24,
};

// Codes of a type 0x0F receipt, numbered apart from the states: 11 is detected voice here but a
// line break above.
enum TLineEventReceiptCode : ULONG {
  EVENT_BOARD_FAILURE = 9,
  EVENT_VOICE_READY = 10,
  EVENT_VOICE_DETECTED = 11,
  EVENT_SILENCE = 12,
};

// What an answer or a connection ends: the ringing, and a line break reported earlier.
constexpr ULONG kCallStart = LINE_STATUS_INCOMING_CALL | LINE_STATUS_LINE_BREAK;

BOOLEAN blIsExchangeLine(const TLine* lpLine) {
  return lpLine->bKind == LINE_KIND_FXOM || lpLine->bKind == LINE_KIND_FXO;
}

BOOLEAN blIsAnalogueLine(const TLine* lpLine) { return blIsExchangeLine(lpLine) || lpLine->bKind == LINE_KIND_FXS; }

BOOLEAN blIsSet(const TLine* lpLine, ULONG dwBits) { return blLineBitsSet(&lpLine->Status, dwBits); }

// Neither caller ID nor its absence reported yet.
BOOLEAN blNoCallerIdYet(const TLine* lpLine) {
  return (lpLine->Status.dwState & (LINE_STATUS_CALLER_ID | LINE_STATUS_UNDETERMINED)) == 0;
}

void Post(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwEvent) {
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, dwEvent);
}

void OnRing(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  SetLineBits(&lpLine->Status, LINE_STATUS_INCOMING_CALL);
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_RING);
  if (!blIsExchangeLine(lpLine) || lpLine->Params.dwAonMode == AON_MODE_OFF) {
    return;
  }
  // A ring can find the resource already attached, by an earlier ring or, in mode 4, by the last
  // hang-up. Attaching only when it is missing avoids a needless rebuild and resend.
  if (!blHasIcosResource(lpLine)) {
    dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, TRUE);
    dwResendAonParams(lpMainExt, dwSlot, dwLine);
  }
  // In mode 4 a line with no caller ID by the time of the ring report is marked undetermined at
  // once. Later rings skip this, because the bit itself makes blNoCallerIdYet false.
  if (lpLine->Params.dwAonMode == AON_MODE_FSK_ALWAYS && blNoCallerIdYet(lpLine)) {
    SetLineBits(&lpLine->Status, LINE_STATUS_UNDETERMINED);
  }
}

// Lines that detect a caller ID sent between ring and connection wait for it first.
BOOLEAN blWaitsForCallerId(const TLine* lpLine) {
  const BOOLEAN blKind = blIsExchangeLine(lpLine) || lpLine->bKind == LINE_KIND_ISDNM;
  const ULONG dwMode = lpLine->Params.dwAonMode;
  // Example: an FXO line in mode 1 waits while bits 10 and 16 are both clear; once either is set,
  // the next connection report goes through. Modes 0 and 3 upwards never wait.
  return blKind && (dwMode == 1 || dwMode == 2) && blNoCallerIdYet(lpLine);
}

void OnConnected(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  // While the line waits, the connection sets no bits, starts no session and posts no event; only
  // the stamp records it.
  if (blWaitsForCallerId(lpLine)) {
    const ULONG dwNow = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
    // Zero stands for no wait, so an interrupt count of 0 is stored as 1.
    lpLine->dwStateStamp = dwNow != 0 ? dwNow : 1;
    return;
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED);
  ReportLineBitsClear(&lpLine->Status, kCallStart);
  StartLineSession(lpMainExt, dwSlot, dwLine);
  // Posted last, so that whoever reacts to the event finds the bits set and the session started.
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_CONNECTED);
}

// Takes a voice report only on lines ready for it: analogue lines must be active, E1TS lines must
// already have voice ready, and other kinds ignore it. Bit 21 then blocks repeats until report 4
// or a reset clears it.
void OnVoiceState(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  const BOOLEAN blReady = blIsAnalogueLine(lpLine)   ? blIsSet(lpLine, LINE_STATUS_ACTIVE)
                          : lpLine->bKind == LINE_KIND_E1TS ? blIsSet(lpLine, LINE_STATUS_VOICE_READY)
                                                            : FALSE;
  if (!blReady || blIsSet(lpLine, LINE_STATUS_VOICE_STATE_21)) {
    return;
  }
  // Read before the bit is cleared below. Example: on an active FXO line with bit 19 set by
  // OnVoiceReady, this report sets bit 21, clears bit 19 and sets bit 22; without bit 19, bit 22
  // stays as it was.
  const BOOLEAN blWas19 = blIsSet(lpLine, LINE_STATUS_VOICE_STATE_19);
  SetLineBits(&lpLine->Status, LINE_STATUS_VOICE_STATE_21);
  ReportLineBitsClear(&lpLine->Status, LINE_STATUS_VOICE_STATE_19);
  if (blWas19) {
    SetLineBits(&lpLine->Status, LINE_STATUS_VOICE_READY);
  }
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_VOICE_STATE);
}

// Reports 13 (outgoing time slot) and 15 (dial done) mark the digit flag while answered.
void NoteDigitFlag(TLine* lpLine) {
  if (blIsSet(lpLine, LINE_STATUS_ANSWERED)) {
    lpLine->dwDigitFlag = 1;
  }
}

// A call-progress report: the bits it reports clear, the bit it sets, and whether bit 19
// is reported clear after it.
struct TProgressReport {
  ULONG dwClear;
  ULONG dwSet;
  BOOLEAN blClear19;
  ULONG dwEvent;
};

// Each of the four reports clears the bits of the other three and the incoming call, so the line
// shows one progress state at a time. Report 4 alone also clears bit 21, which lets OnVoiceState
// accept a new voice report.
constexpr TProgressReport kReport4{LINE_STATUS_INCOMING_CALL | LINE_STATUS_BUSY | LINE_STATUS_DIAL_TONE |
                                       LINE_STATUS_RING_BACK | LINE_STATUS_VOICE_STATE_21,
                                   LINE_STATUS_REPORT_4, TRUE, LINE_EVENT_REPORT_4};
constexpr TProgressReport kDialTone{LINE_STATUS_INCOMING_CALL | LINE_STATUS_BUSY | LINE_STATUS_RING_BACK |
                                        LINE_STATUS_REPORT_4,
                                    LINE_STATUS_DIAL_TONE, TRUE, LINE_EVENT_DIAL_TONE};
constexpr TProgressReport kRingBack{LINE_STATUS_INCOMING_CALL | LINE_STATUS_BUSY | LINE_STATUS_DIAL_TONE |
                                        LINE_STATUS_REPORT_4,
                                    LINE_STATUS_RING_BACK, FALSE, LINE_EVENT_RING_BACK};
constexpr TProgressReport kBusy{LINE_STATUS_INCOMING_CALL | LINE_STATUS_RING_BACK | LINE_STATUS_DIAL_TONE |
                                    LINE_STATUS_REPORT_4,
                                LINE_STATUS_BUSY, FALSE, LINE_EVENT_BUSY};

// Example: busy after ring-back clears bit 8, sets bit 9 and leaves bit 19 alone, as blClear19 is
// FALSE for both of these reports.
void OnProgress(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine, const TProgressReport& Report) {
  ReportLineBitsClear(&lpLine->Status, Report.dwClear);
  SetLineBits(&lpLine->Status, Report.dwSet);
  if (Report.blClear19) {
    ReportLineBitsClear(&lpLine->Status, LINE_STATUS_VOICE_STATE_19);
  }
  Post(lpMainExt, dwSlot, dwLine, Report.dwEvent);
}

void OnReleased(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  // Only FXS lines give up links and a conference here, and they do so before the line's voice and
  // status are reset.
  if (lpLine->bKind == LINE_KIND_FXS) {
    ReleaseLineLinks(lpMainExt, dwSlot, dwLine);
    CloseLineConference(lpMainExt, dwSlot, dwLine);
  }
  ResetLineOnHangUp(lpMainExt, dwSlot, dwLine);
  // Posted after the reset, so the status read on this event is already that of a free line.
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_RELEASED);
}

void OnBoardFailure(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  __atomic_store_n(&lpMainExt->dwPack, lpReceipt->lpdwWords[0], __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDebug, BOARD_FAILURE_DEBUG_CODE, __ATOMIC_RELAXED);
  FailBoardPass(lpMainExt, dwSlot, BOARD_FAILURE_ERROR_STATE);
  MarkBoardLinesFailed(&lpMainExt->Boards[dwSlot]);
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_BOARD_FAILURE);
}

// Notes that voice may follow dialling. The digit flag must be set, and an exchange line must also
// be active; an E1TS line need not be.
void OnVoiceReady(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  const BOOLEAN blLine = (blIsExchangeLine(lpLine) && blIsSet(lpLine, LINE_STATUS_ACTIVE)) ||
                         lpLine->bKind == LINE_KIND_E1TS;
  if (!blLine || lpLine->dwDigitFlag == 0) {
    return;
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_VOICE_STATE_19);
  // An inactive E1TS line gets bit 19 only. On an active line the event is posted once, as bit 22
  // then holds back repeats until it is cleared.
  if (blIsSet(lpLine, LINE_STATUS_ACTIVE) && !blIsSet(lpLine, LINE_STATUS_VOICE_READY)) {
    SetLineBits(&lpLine->Status, LINE_STATUS_VOICE_READY);
    Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_VOICE_READY);
  }
}

}  // namespace

void DispatchLineStateReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  // Lines of this kind take no call states; their type 0x0F events are still handled below.
  if (lpLine->bKind == LINE_KIND_ACCU) {
    return;
  }
  TLineStatus* lpStatus = &lpLine->Status;
  switch (lpReceipt->dwCode) {
    case STATE_RELEASED:
      OnReleased(lpMainExt, dwSlot, dwLine, lpLine);
      break;
    case STATE_RING:
      OnRing(lpMainExt, dwSlot, dwLine, lpLine);
      break;
    // Unlike a connection, an answer never waits for a caller ID, so the session starts at once.
    case STATE_ANSWERED:
      SetLineBits(lpStatus, LINE_STATUS_ANSWERED | LINE_STATUS_ACTIVE);
      ReportLineBitsClear(lpStatus, kCallStart);
      StartLineSession(lpMainExt, dwSlot, dwLine);
      Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_ANSWERED);
      break;
    case STATE_CONNECTED:
      OnConnected(lpMainExt, dwSlot, dwLine, lpLine);
      break;
    case STATE_REPORT_4:
      OnProgress(lpMainExt, dwSlot, dwLine, lpLine, kReport4);
      break;
    case STATE_DIAL_TONE:
      OnProgress(lpMainExt, dwSlot, dwLine, lpLine, kDialTone);
      break;
    case STATE_RING_BACK:
      OnProgress(lpMainExt, dwSlot, dwLine, lpLine, kRingBack);
      break;
    case STATE_BUSY:
      OnProgress(lpMainExt, dwSlot, dwLine, lpLine, kBusy);
      break;
    case STATE_VOICE:
    // Codes 8 and 24 are handled alike.
    case STATE_VOICE_2:
      OnVoiceState(lpMainExt, dwSlot, dwLine, lpLine);
      break;
    case STATE_LINE_BREAK:
      Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_LINE_BREAK);
      ResetLineOnHangUp(lpMainExt, dwSlot, dwLine);
      // Must come after the reset, which clears this bit along with the other call bits; set
      // earlier, it would be lost. It stays until the next answer, connection or reset.
      SetLineBits(lpStatus, LINE_STATUS_LINE_BREAK);
      break;
    case STATE_FLASH:
      SetLineBits(lpStatus, LINE_STATUS_FLASH);
      Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_FLASH);
      break;
    case STATE_OUTGOING:
      SetLineBits(lpStatus, LINE_STATUS_OUTGOING_TIME_SLOT);
      // Bit 19 is cleared so that voice noted before this report does not count for OnVoiceState;
      // a fresh voice-ready event has to set it again.
      ReportLineBitsClear(lpStatus, LINE_STATUS_VOICE_STATE_19);
      NoteDigitFlag(lpLine);
      Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_OUTGOING_TIME_SLOT);
      break;
    case STATE_DIAL_DONE:
      // Dial done counts only on an active exchange line, whereas the outgoing report above is
      // taken on any kind that gets this far.
      if (blIsExchangeLine(lpLine) && blIsSet(lpLine, LINE_STATUS_ACTIVE)) {
        SetLineBits(lpStatus, LINE_STATUS_DIAL_DONE);
        ReportLineBitsClear(lpStatus, LINE_STATUS_VOICE_STATE_19);
        NoteDigitFlag(lpLine);
        Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_DIAL_DONE);
      }
      break;
    default:
      break;
  }
}

void DispatchLineEventReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  switch (lpReceipt->dwCode) {
    case EVENT_BOARD_FAILURE:
      OnBoardFailure(lpMainExt, dwSlot, dwLine, lpReceipt);
      break;
    case EVENT_VOICE_READY:
      OnVoiceReady(lpMainExt, dwSlot, dwLine, lpLine);
      break;
    case EVENT_VOICE_DETECTED:
      // Voice and silence events that arrive outside a call are dropped, so they cannot start or
      // stop recording on an idle line.
      if (blIsSet(lpLine, LINE_STATUS_ACTIVE)) {
        SetLineBits(&lpLine->Status, LINE_STATUS_ACCUMULATOR);
        Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_VOICE_DETECTED);
        // Recording resumes in the requested mode. Unlike StartLineSession, this path does not
        // itself empty the record ring, so voice still unread there is not dropped by it.
        dwStartLineRecord(lpMainExt, dwSlot, dwLine, lpLine->dwRecMode);
      }
      break;
    case EVENT_SILENCE:
      if (blIsSet(lpLine, LINE_STATUS_ACTIVE)) {
        ReportLineBitsClear(&lpLine->Status, LINE_STATUS_ACCUMULATOR);
        StopLineRecord(lpMainExt, dwSlot, dwLine);
        // Comes after the stop: with recording halted, a waiting reader could otherwise stay
        // blocked until voice returns.
        WakeVoiceDeviceReader(lpMainExt, lpLine, FALSE);
      }
      break;
    default:
      break;
  }
}
