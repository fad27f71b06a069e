// IOCTL_RING: rings an FXS line with a cadence, and in the long form first sends the
// caller ID the phone shows: a Bellcore SDMF or MDMF message without checksum, in the
// 0xC1 block that the caller-ID generator (mode 0xA6 (3)) transmits.
//
// The date and time MMDDhhmm must be eight decimal digits: a character outside '0'..'9'
// would otherwise pass the range checks (":" reads as ten) and go into the message.
#include <quill/line_records.h>

#include "command_queue.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

constexpr ULONG kCadenceMax = 2;
constexpr ULONG kMdmfNumberMax = 10;
constexpr ULONG kMessageMax = 64;
constexpr ULONG kCallerIdGeneratorMode = 3;
constexpr UCHAR kSdmfType = 0x04;
constexpr UCHAR kMdmfType = 0x80;
constexpr UCHAR kParamDateTime = 0x01;
constexpr UCHAR kParamNumber = 0x02;
constexpr UCHAR kParamNoNumber = 0x04;
constexpr UCHAR kParamName = 0x07;
constexpr UCHAR kParamNoName = 0x08;
constexpr ULONG kDateDigits = 8;

constexpr ULONG kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Length of a NUL-terminated text within its field; the field's size when it has no NUL.
ULONG dwTextLength(const CHAR* lpszText, ULONG dwField) {
  ULONG dwLength = 0;
  while (dwLength < dwField && lpszText[dwLength] != '\0') {
    ++dwLength;
  }
  return dwLength;
}

BOOLEAN blIsReason(ULONG dwReason) { return dwReason == 1 || dwReason == 2; }
UCHAR bReasonChar(ULONG dwReason) { return dwReason == 1 ? 'O' : 'P'; }

// The two-digit number at lpszDigits; -1 unless both are decimal digits.
LONG lTwoDigits(const CHAR* lpszDigits) {
  if (lpszDigits[0] < '0' || lpszDigits[0] > '9' || lpszDigits[1] < '0' || lpszDigits[1] > '9') {
    return -1;
  }
  return (lpszDigits[0] - '0') * 10 + (lpszDigits[1] - '0');
}

BOOLEAN blDateTimePasses(const CHAR* lpszDate) {
  const LONG lMonth = lTwoDigits(lpszDate);
  const LONG lDay = lTwoDigits(lpszDate + 2);
  const LONG lHour = lTwoDigits(lpszDate + 4);
  const LONG lMinute = lTwoDigits(lpszDate + 6);
  if (lMonth < 1 || lMonth > 12 || lDay < 1 || lHour < 0 || lHour > 23 || lMinute < 0 || lMinute > 59) {
    return FALSE;
  }
  return static_cast<ULONG>(lDay) <= kDaysInMonth[lMonth - 1];
}

BOOLEAN blCallerIdPasses(const TCallerIdRingParams& P) {
  if (P.dwCadence > kCadenceMax || (P.dwMethod != CALLER_ID_SDMF && P.dwMethod != CALLER_ID_MDMF) ||
      !blDateTimePasses(P.szDateTime)) {
    return FALSE;
  }
  const ULONG dwNumber = dwTextLength(P.szCallerNumber, sizeof(P.szCallerNumber));
  if (dwNumber == sizeof(P.szCallerNumber) || (dwNumber == 0 && !blIsReason(P.dwNoNumberReason))) {
    return FALSE;
  }
  if (P.dwMethod == CALLER_ID_SDMF) {
    return TRUE;
  }
  const ULONG dwName = dwTextLength(P.szCallerName, sizeof(P.szCallerName));
  return dwNumber <= kMdmfNumberMax && dwName < sizeof(P.szCallerName) &&
         (dwName != 0 || blIsReason(P.dwNoNameReason));
}

struct TMessage {
  UCHAR abBytes[kMessageMax];
  ULONG dwLength;
  void Add(UCHAR b) { abBytes[dwLength++] = b; }
  void Add(const CHAR* lpsz, ULONG dwCount) {
    for (ULONG i = 0; i < dwCount; ++i) {
      Add(static_cast<UCHAR>(lpsz[i]));
    }
  }
  // {type, length, bytes} of an MDMF parameter.
  void AddParam(UCHAR bType, const CHAR* lpsz, ULONG dwCount) {
    Add(bType);
    Add(static_cast<UCHAR>(dwCount));
    Add(lpsz, dwCount);
  }
};

void BuildMessage(const TCallerIdRingParams& P, TMessage* lpMessage) {
  const ULONG dwNumber = dwTextLength(P.szCallerNumber, sizeof(P.szCallerNumber));
  lpMessage->dwLength = 0;
  lpMessage->Add(P.dwMethod == CALLER_ID_SDMF ? kSdmfType : kMdmfType);
  lpMessage->Add(0);  // the body length, known at the end
  if (P.dwMethod == CALLER_ID_SDMF) {
    lpMessage->Add(P.szDateTime, kDateDigits);
    if (dwNumber != 0) {
      lpMessage->Add(P.szCallerNumber, dwNumber);
    } else {
      lpMessage->Add(bReasonChar(P.dwNoNumberReason));
    }
  } else {
    const ULONG dwName = dwTextLength(P.szCallerName, sizeof(P.szCallerName));
    const CHAR cNoNumber = static_cast<CHAR>(bReasonChar(P.dwNoNumberReason));
    const CHAR cNoName = static_cast<CHAR>(bReasonChar(P.dwNoNameReason));
    lpMessage->AddParam(kParamDateTime, P.szDateTime, kDateDigits);
    if (dwNumber != 0) {
      lpMessage->AddParam(kParamNumber, P.szCallerNumber, dwNumber);
    } else {
      lpMessage->AddParam(kParamNoNumber, &cNoNumber, 1);
    }
    if (dwName != 0) {
      lpMessage->AddParam(kParamName, P.szCallerName, dwName);
    } else {
      lpMessage->AddParam(kParamNoName, &cNoName, 1);
    }
  }
  lpMessage->abBytes[1] = static_cast<UCHAR>(lpMessage->dwLength - 2);
}

// {0xC1 << 24 | N << 16 | line, the N message bytes packed four a word}.
NTSTATUS dwSendCallerIdBlock(TLineRequest* lpRequest, const TMessage& Message) {
  ULONG adwWords[1 + kMessageMax / sizeof(ULONG)] = {};
  adwWords[0] = LINE_COMMAND(0xC1, Message.dwLength, lpRequest->dwLine);
  PackBytesToDwords(&adwWords[1], 0, Message.abBytes, Message.dwLength);
  return dwQueueLineWords(lpRequest, adwWords, 1 + (Message.dwLength + 3) / sizeof(ULONG));
}

NTSTATUS dwRingWithCallerId(TLineRequest* lpRequest, const TCallerIdRingParams& P) {
  NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xA6, kCallerIdGeneratorMode);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TMessage Message;
  BuildMessage(P, &Message);
  dwStatus = dwSendCallerIdBlock(lpRequest, Message);
  return NT_SUCCESS(dwStatus) ? dwQueueLineCommand(lpRequest, 0xD1, P.dwCadence) : dwStatus;
}

}  // namespace

// Exactly {handle, line, cadence}, or a TCallerIdRingParams.
NTSTATUS dwIoctlRing(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TCallerIdRingParams Params{};
  const BOOLEAN blLong = lpRequest->dwInputLength >= sizeof(Params);
  RtlCopyMemory(&Params, lpRequest->lpBuffer, blLong ? sizeof(Params) : RING_PARAMS_SHORT_SIZE);
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (blLong ? !blCallerIdPasses(Params) : Params.dwCadence > kCadenceMax) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineKind(&Request, LINE_KIND_BIT(LINE_KIND_FXS));
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = blLong ? dwRingWithCallerId(&Request, Params) : dwQueueLineCommand(&Request, 0xD1, Params.dwCadence);
  }
  EndLineRequest(&Request);
  return dwStatus;
}
