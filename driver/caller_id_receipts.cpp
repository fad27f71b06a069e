// Caller-ID receipts (type 0x04). In caller-ID modes 1 and 2, and on ISDNM lines, the DSP
// reports the DTMF digits of the caller's number; in modes 3 and higher it hands over the
// Bellcore FSK message (SDMF or MDMF) for the driver to take apart.
//
// Where an FSK message goes in the status block: the number at +28, the date and time at
// +60 (15 characters), the MDMF name at +76, an MDMF dialled number at +108. Korvet's lines
// list reads them there. Every length is bounded by the field it fills and by the bytes the
// receipt brought.
#include "icos_resource.h"
#include "line_events.h"
#include "line_receipt_handlers.h"
#include "line_sessions.h"
#include "line_status_bits.h"
#include "line_supervision.h"
#include "process_context.h"

namespace {

constexpr ULONG kDtmfNumberCode1 = 140;
constexpr ULONG kDtmfNumberCode2 = 156;
constexpr ULONG kNoCallerIdCode1 = 171;
constexpr ULONG kNoCallerIdCode2 = 172;
constexpr ULONG kFskMessageCode = 12;
constexpr UCHAR kSdmfType = 0x04;
constexpr UCHAR kMdmfType = 0x80;
constexpr ULONG kSdmfDateBytes = 8;
constexpr ULONG kDateMax = 15;
constexpr ULONG kTextMax = 31;
constexpr UCHAR kParamDateTime = 0x01;
constexpr UCHAR kParamNumber = 0x02;
constexpr UCHAR kParamDialled = 0x03;
constexpr UCHAR kParamName = 0x07;
constexpr UCHAR kParamAltName = 0x30;
// Offsets within the receipt (from word 0): the digit count and digits of a DTMF number,
// and the FSK message.
constexpr ULONG kDigitCountOffset = 4;
constexpr ULONG kDigitsOffset = 8;
constexpr ULONG kMessageOffset = 4;

constexpr ULONG kConnectBits = LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED;
constexpr ULONG kCallStart = LINE_STATUS_INCOMING_CALL | LINE_STATUS_LINE_BREAK;

const UCHAR* lpbReceiptBytes(const TReceipt* lpReceipt) {
  return reinterpret_cast<const UCHAR*>(lpReceipt->lpdwWords);
}

ULONG dwMin(ULONG a, ULONG b) { return a < b ? a : b; }

// Copies at most dwMax bytes (each masked to 7 bits) into a field of dwMax + 1 bytes and
// ends it with a NUL.
void StoreText(CHAR* lpszField, ULONG dwMax, const UCHAR* lpbText, ULONG dwLength) {
  const ULONG dwCount = dwMin(dwLength, dwMax);
  for (ULONG i = 0; i < dwCount; ++i) {
    lpszField[i] = static_cast<CHAR>(lpbText[i] & 0x7F);
  }
  lpszField[dwCount] = '\0';
}

void Post(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwEvent) {
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, dwEvent);
}

void ReportNoCallerId(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  SetLineBits(&lpLine->Status, LINE_STATUS_UNDETERMINED);
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_NO_CALLER_ID);
}

// The caller's number as DTMF digits: the count in word 1, the digits from word 2 on.
void StoreDtmfNumber(TLine* lpLine, const TReceipt* lpReceipt) {
  const UCHAR* lpbBytes = lpbReceiptBytes(lpReceipt);
  const ULONG dwPresent = lpReceipt->dwBytes > kDigitsOffset ? lpReceipt->dwBytes - kDigitsOffset : 0;
  const ULONG dwCount = dwMin(lpReceipt->lpdwWords[kDigitCountOffset / sizeof(ULONG)], dwPresent);
  TLineStatus* lpStatus = &lpLine->Status;
  RtlZeroMemory(lpStatus->szCallerNumber, sizeof(lpStatus->szCallerNumber));
  StoreText(lpStatus->szCallerNumber, kTextMax, lpbBytes + kDigitsOffset, dwCount);
}

// A line that waited for its caller ID is connected now.
void EndCallerIdWait(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine) {
  if (lpLine->dwStateStamp == 0) {
    return;
  }
  lpLine->dwStateStamp = 0;
  SetLineBits(&lpLine->Status, kConnectBits);
  ReportLineBitsClear(&lpLine->Status, kCallStart);
  StartLineSession(lpMainExt, dwSlot, dwLine);
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_CONNECTED);
}

void DispatchDtmfCallerId(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine, const TReceipt* lpReceipt) {
  switch (lpReceipt->dwCode) {
    case kDtmfNumberCode1:
    case kDtmfNumberCode2:
      StoreDtmfNumber(lpLine, lpReceipt);
      SetLineBits(&lpLine->Status, LINE_STATUS_CALLER_ID);
      Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_CALLER_ID);
      break;
    case kNoCallerIdCode1:
    case kNoCallerIdCode2:
      ReportNoCallerId(lpMainExt, dwSlot, dwLine, lpLine);
      break;
    default:
      return;
  }
  EndCallerIdWait(lpMainExt, dwSlot, dwLine, lpLine);
}

// The MDMF parameters {type, length, bytes} of the message body; a parameter that runs past
// the body keeps the bytes that are there.
void StoreMdmf(TLineStatus* lpStatus, const UCHAR* lpbBody, ULONG dwBody) {
  ULONG dwAt = 0;
  while (dwAt + 2 <= dwBody) {
    const UCHAR bType = lpbBody[dwAt];
    const ULONG dwLength = dwMin(lpbBody[dwAt + 1], dwBody - dwAt - 2);
    const UCHAR* lpbValue = lpbBody + dwAt + 2;
    switch (bType) {
      case kParamDateTime:
        StoreText(lpStatus->szCallerName, kDateMax, lpbValue, dwLength);
        break;
      case kParamNumber:
        StoreText(lpStatus->szCallerNumber, kTextMax, lpbValue, dwLength);
        break;
      case kParamDialled:
        StoreText(lpStatus->szDialDigits, kTextMax, lpbValue, dwLength);
        break;
      case kParamName:
        RtlZeroMemory(lpStatus->szCallingNumber, sizeof(lpStatus->szCallingNumber));
        StoreText(lpStatus->szCallingNumber, kTextMax, lpbValue, dwLength);
        break;
      case kParamAltName:
        if (lpStatus->szCallingNumber[0] == '\0') {
          StoreText(lpStatus->szCallingNumber, kTextMax, lpbValue, dwLength);
        }
        break;
      default:
        break;
    }
    dwAt += 2 + dwLength;
  }
}

// Byte 0 the message type, byte 1 the body length L, then L bytes (those the receipt has).
// The caller-ID fields are cleared first; FALSE for a message that is neither SDMF nor MDMF.
BOOLEAN blStoreFskMessage(TLineStatus* lpStatus, const TReceipt* lpReceipt) {
  RtlZeroMemory(lpStatus->szCallerNumber, sizeof(lpStatus->szCallerNumber));
  RtlZeroMemory(lpStatus->szCallerName, sizeof(lpStatus->szCallerName));
  RtlZeroMemory(lpStatus->szCallingNumber, sizeof(lpStatus->szCallingNumber));
  RtlZeroMemory(lpStatus->szDialDigits, sizeof(lpStatus->szDialDigits));
  const ULONG dwPresent = lpReceipt->dwBytes > kMessageOffset ? lpReceipt->dwBytes - kMessageOffset : 0;
  if (dwPresent < 2) {
    return FALSE;
  }
  const UCHAR* lpbMessage = lpbReceiptBytes(lpReceipt) + kMessageOffset;
  const UCHAR bType = lpbMessage[0];
  if (bType != kSdmfType && bType != kMdmfType) {
    return FALSE;
  }
  const ULONG dwBody = dwMin(lpbMessage[1], dwPresent - 2);
  const UCHAR* lpbBody = lpbMessage + 2;
  if (bType == kMdmfType) {
    StoreMdmf(lpStatus, lpbBody, dwBody);
    return TRUE;
  }
  StoreText(lpStatus->szCallerName, kDateMax, lpbBody, dwMin(dwBody, kSdmfDateBytes));
  if (dwBody > kSdmfDateBytes) {
    StoreText(lpStatus->szCallerNumber, kTextMax, lpbBody + kSdmfDateBytes, dwBody - kSdmfDateBytes);
  }
  return TRUE;
}

void DispatchFskCallerId(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, TLine* lpLine, const TReceipt* lpReceipt) {
  if (lpReceipt->dwCode != kFskMessageCode || !blStoreFskMessage(&lpLine->Status, lpReceipt)) {
    ReportNoCallerId(lpMainExt, dwSlot, dwLine, lpLine);
    return;
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_CALLER_ID);
  Post(lpMainExt, dwSlot, dwLine, LINE_EVENT_CALLER_ID);
}

}  // namespace

void DispatchCallerIdReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (lpLine->bKind == LINE_KIND_ACCU) {
    return;
  }
  const ULONG dwMode = lpLine->Params.dwAonMode;
  if (dwMode == 1 || dwMode == 2 || lpLine->bKind == LINE_KIND_ISDNM) {
    DispatchDtmfCallerId(lpMainExt, dwSlot, dwLine, lpLine, lpReceipt);
  } else if (dwMode >= AON_MODE_FSK) {
    DispatchFskCallerId(lpMainExt, dwSlot, dwLine, lpLine, lpReceipt);
  }
}
