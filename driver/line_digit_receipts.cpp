// Digit, level and polarity receipts: pulse digits (type 0x03), DTMF keys (0x07), signal
// levels (0x08) and polarity (0x0A).
#include "line_events.h"
#include "line_receipt_handlers.h"
#include "line_status_bits.h"
#include "monitor_log.h"
#include "process_context.h"

namespace {

// Indexed by the receipt's code, in rows of four keys: code 0 is '1', 3 is 'A', 13 is '0' and 15
// is 'D'.
constexpr CHAR kKeypad[] = "123A456B789C*0#D";
constexpr ULONG kKeypadKeys = 16;
constexpr ULONG kPulseCodeMax = 10;
// Characters a digit field holds; its last byte stays NUL.
constexpr ULONG kDigitFieldMax = 127;

// Appends the character while the field has room; the field stays NUL-terminated.
void AppendDigit(CHAR* lpszField, PULONG lpdwCount, CHAR c) {
  // Digits after the 127th are dropped and the earlier ones kept. The callers still update the
  // latest digit and post the event.
  if (*lpdwCount >= kDigitFieldMax) {
    return;
  }
  lpszField[*lpdwCount] = c;
  ++*lpdwCount;
  lpszField[*lpdwCount] = '\0';
}

void Post(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwEvent) {
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, dwEvent);
}

}  // namespace

void DispatchPulseDigitReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (lpLine->bKind == LINE_KIND_ACCU) {
    return;
  }
  TLineStatus* lpStatus = &lpLine->Status;
  // The remainder turns ten pulses into '0': code 7 gives '7', code 10 gives '0', and so does code
  // 0. A code above 10 stores no digit, yet the flash bit is still cleared and the event posted.
  if (lpReceipt->dwCode <= kPulseCodeMax) {
    const CHAR c = static_cast<CHAR>('0' + lpReceipt->dwCode % kPulseCodeMax);
    lpStatus->cPulseDigit = c;
    SetLineBits(lpStatus, LINE_STATUS_PULSE_DIGITS);
    AppendDigit(lpStatus->szDialDigits, &lpLine->dwPulseDigitCount, c);
  }
  ReportLineBitsClear(lpStatus, LINE_STATUS_FLASH);
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_PULSE_DIGIT);
}

void DispatchDtmfReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (lpLine->bKind == LINE_KIND_ACCU) {
    return;
  }
  // Checked before the table is indexed. An unknown key leaves the status untouched and posts no
  // event.
  if (lpReceipt->dwCode >= kKeypadKeys) {
    LogPrintf("ERROR>'dwDispatchPacket'. Unknown DTMF code=%d on Line=%d", lpReceipt->dwCode, dwLine);
    return;
  }
  TLineStatus* lpStatus = &lpLine->Status;
  const CHAR c = kKeypad[lpReceipt->dwCode];
  lpStatus->cDtmfDigit = c;
  AppendDigit(lpStatus->szDtmfDigits, &lpLine->dwDtmfDigitCount, c);
  SetLineBits(lpStatus, LINE_STATUS_DTMF_DIGITS);
  ReportLineBitsClear(lpStatus, LINE_STATUS_FLASH);
  // Posted last, so that whoever the event wakes finds the digit already in the status.
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_DTMF_DIGIT);
}

void DispatchLevelReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  // Lines of the ACCU kind report levels at any time, other kinds only while active.
  if (lpLine->bKind != LINE_KIND_ACCU && (lpLine->Status.dwState & LINE_STATUS_ACTIVE) == 0) {
    return;
  }
  lpLine->Status.dwEvents |= LINE_STATUS_LEVEL;
  // Holds just the latest level; a new receipt overwrites the one before.
  lpLine->Status.dwEventParam = lpReceipt->dwCode;
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_LEVEL);
}

void DispatchPolarityReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLineStatus* lpStatus = &lpMainExt->Boards[dwSlot].Lines[dwLine].Status;
  if (lpReceipt->dwCode != 0) {
    SetLineBits(lpStatus, LINE_STATUS_POLARITY_REVERSAL);
  } else {
    ReportLineBitsClear(lpStatus, LINE_STATUS_POLARITY_REVERSAL);
  }
  // Posted for both directions, even when the bit already had that value.
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_POLARITY);
}
