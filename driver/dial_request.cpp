// IOCTL_DIAL: tone or pulse dialling on an analogue or H.100 line, E1 call set-up on an E1
// time slot. Digits travel as codes after the line word; the queue puts the real line
// into the command's second word.
#include <quill/e1_records.h>
#include <quill/line_records.h>

#include "e1_call_control.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

// The position in this string is the code a tone digit is sent as: '1' gives 0, '5' gives 5 and
// '0' gives 13. Reordering the keys changes what goes out.
constexpr CHAR kKeypad[] = "123A456B789C*0#D";
constexpr ULONG kKeypadKeys = 16;
constexpr ULONG kWaitCode = 15;
constexpr ULONG kPulseZeroCode = 10;
// Mode character and digits together stay below this many bytes.
constexpr ULONG kDialStringLimit = 128;
constexpr ULONG kDialKinds = LINE_KINDS_NOT_MONITOR & ~LINE_KIND_BIT(LINE_KIND_ACCU);

BOOLEAN blIsWait(CHAR c) { return c == 'W' || c == 'w'; }

LONG lKeypadIndex(CHAR c) {
  for (ULONG i = 0; i < kKeypadKeys; ++i) {
    if (kKeypad[i] == c) {
      return static_cast<LONG>(i);
    }
  }
  return -1;
}

// The code of one digit, or -1 for a digit the mode does not dial.
LONG lDigitCode(CHAR c, BOOLEAN blTone) {
  // Tested before the mode, so a wait is accepted in tone and pulse strings alike.
  if (blIsWait(c)) {
    return kWaitCode;
  }
  if (blTone) {
    return lKeypadIndex(c);
  }
  // Pulse digits 1 to 9 are their own codes and 0 goes out as 10; keypad letters, * and # are
  // refused.
  if (c == '0') {
    return kPulseZeroCode;
  }
  return c >= '1' && c <= '9' ? c - '0' : -1;
}

// The string must hold at least the mode character, or dwLength - 1 would wrap; blIsDialMode in
// dwIoctlDial ensures that. "T12" has length 3 and passes on two digits, which become the codes 0
// and 1.
NTSTATUS dwSendDialCommand(TLineRequest* lpRequest, const CHAR* lpszDial) {
  ULONG dwLength = 0;
  while (dwLength < kDialStringLimit && lpszDial[dwLength] != '\0') {
    ++dwLength;
  }
  if (dwLength >= kDialStringLimit) {
    return STATUS_INVALID_PARAMETER;
  }
  const BOOLEAN blTone = lpszDial[0] == 'T' || lpszDial[0] == 't';
  return dwQueueDialCodes(lpRequest, blTone, lpszDial + 1, dwLength - 1);
}

BOOLEAN blIsDialMode(CHAR c) { return c == 'P' || c == 'p' || c == 'T' || c == 't'; }

}  // namespace

NTSTATUS dwIoctlDial(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  // Zeroed first, so a request too short to reach cMode shows a null there and fails the mode
  // check.
  UCHAR abRequest[sizeof(TDialParams)] = {};
  RtlCopyMemory(abRequest, lpRequest->lpBuffer,
                lpRequest->dwInputLength < sizeof(abRequest) ? lpRequest->dwInputLength : sizeof(abRequest));
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLineRequest Request;
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineKind(&Request, kDialKinds);
  const CHAR* lpszDial = reinterpret_cast<const CHAR*>(abRequest + offsetof(TDialParams, cMode));
  if (NT_SUCCESS(dwStatus)) {
    // An E1 time slot takes the same bytes as TE1DialParams, so the mode character is not tested
    // on this path.
    if (Request.lpLine->bKind == LINE_KIND_E1TS) {
      TE1DialParams E1Params;
      static_assert(sizeof(E1Params) == sizeof(abRequest));
      RtlCopyMemory(&E1Params, abRequest, sizeof(E1Params));
      dwStatus = dwE1Dial(lpMainExt, Request.dwSlot, Request.dwLine, &E1Params);
    } else if (!blIsDialMode(lpszDial[0])) {
      dwStatus = STATUS_INVALID_PARAMETER;
    } else {
      dwStatus = dwSendDialCommand(&Request, lpszDial);
    }
  }
  EndLineRequest(&Request);
  return dwStatus;
}

// {0xC8 (pulse) or 0xC9 (tone) << 24 | n + 1, line, code 1 .. code n}.
NTSTATUS dwQueueDialCodes(TLineRequest* lpRequest, BOOLEAN blTone, PCSTR lpszDigits, ULONG dwDigits) {
  // Keeps the codes inside adwWords: 127 digits at most, which fill 129 of its 130 words.
  if (dwDigits >= kDialStringLimit) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG adwWords[2 + kDialStringLimit];
  adwWords[0] = static_cast<ULONG>(blTone ? 0xC9 : 0xC8) << 24 | (dwDigits + 1);
  adwWords[1] = lpRequest->dwLine;
  for (ULONG i = 0; i < dwDigits; ++i) {
    // The whole string is translated before anything is queued, so one bad digit means nothing is
    // sent.
    const LONG lCode = lDigitCode(lpszDigits[i], blTone);
    if (lCode < 0) {
      return STATUS_INVALID_PARAMETER;
    }
    adwWords[2 + i] = static_cast<ULONG>(lCode);
  }
  return dwQueueLineWords(lpRequest, adwWords, 2 + dwDigits);
}

// Counts characters up to the null or dwMaxLength. Strict takes only the characters of kKeypad,
// upper case; otherwise digits, A to F in either case, * and # pass. On refusal *lpdwCount keeps
// its old value, and an empty string passes with 0.
BOOLEAN blCheckDialDigits(PCSTR lpszDigits, ULONG dwMaxLength, BOOLEAN blStrict, PULONG lpdwCount) {
  ULONG dwCount = 0;
  for (; dwCount < dwMaxLength && lpszDigits[dwCount] != '\0'; ++dwCount) {
    CHAR c = lpszDigits[dwCount];
    if (!blStrict && c >= 'a' && c <= 'f') {
      c = static_cast<CHAR>(c - 'a' + 'A');
    }
    const BOOLEAN blAccepted = blStrict ? lKeypadIndex(c) >= 0
                                        : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '*' || c == '#';
    if (!blAccepted) {
      return FALSE;
    }
  }
  *lpdwCount = dwCount;
  return TRUE;
}
