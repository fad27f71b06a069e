// Tone generation on a line (a single frequency, or the PBX's call-progress tones) and the
// levels of generated DTMF, PBX and plain tones.
#include "icos_resource.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

constexpr ULONG V = LINE_VALUE_ANY;
constexpr ULONG kToneMinHz = 300;
constexpr ULONG kToneMaxHz = 3400;
constexpr ULONG kPbxToneCodeMax = 3;
constexpr ULONG kPbxToneCodeExtra = 15;
// E1 call states in which a time slot may generate a tone.
constexpr ULONG kE1ToneStateA = 1;
constexpr ULONG kE1ToneStateB = 4;

// Zero passes along with 300 to 3400 inclusive: dwGenTone turns it into select 0 instead of a
// frequency. So 299 and 3401 are refused, 0 is not.
BOOLEAN blFrequencyPasses(const ULONG* lpdwValues) {
  return lpdwValues[0] == 0 || (lpdwValues[0] >= kToneMinHz && lpdwValues[0] <= kToneMaxHz);
}

// Only an E1 time slot is held to a condition here, a fitting call state together with an ICOS
// resource. Other kinds of line go straight to the queue.
NTSTATUS dwGenTone(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  const TLine* lpLine = lpRequest->lpLine;
  if (lpLine->bKind == LINE_KIND_E1TS &&
      ((lpLine->dwE1CallState != kE1ToneStateA && lpLine->dwE1CallState != kE1ToneStateB) ||
       !blHasIcosResource(lpLine))) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  const ULONG dwFrequency = lpdwValues[0];
  // Both words go into the queue with one call, so the frequency stays right behind its command
  // word. 1000 gives select 1 and the word 1000; 0 gives select 0 and the word 0.
  const ULONG adwWords[2] = {LINE_COMMAND(0x95, dwFrequency != 0 ? 1 : 0, lpRequest->dwLine), dwFrequency};
  return dwQueueLineWords(lpRequest, adwWords, 2);
}

// {tone code, select}.
BOOLEAN blPbxToneCodePasses(const ULONG* lpdwValues) {
  // The allowed codes have a gap: 0 to 3 and 15 pass, 4 to 14 do not.
  return lpdwValues[0] <= kPbxToneCodeMax || lpdwValues[0] == kPbxToneCodeExtra;
}

NTSTATUS dwGenPbxTone(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  if (!blHasIcosResource(lpRequest->lpLine)) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  // The select goes out ahead of the tone code, and the code is not sent when the select could not
  // be queued. When only the second command fails, its status is returned and the first stays
  // queued.
  const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0x94, lpdwValues[1]);
  return NT_SUCCESS(dwStatus) ? dwQueueLineCommand(lpRequest, 0x96, lpdwValues[0]) : dwStatus;
}

// A level goes to the line's ICOS resource when it has one and is kept once queued;
// without a resource it is kept for the next attach.
NTSTATUS dwSetLevel(TLineRequest* lpRequest, ULONG dwOpcode, ULONG dwLevel, ULONG* lpdwStored) {
  // A failed queueing returns before the store below, so the kept level still is the last one that
  // was queued or set without a resource.
  if (blHasIcosResource(lpRequest->lpLine)) {
    const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, dwOpcode, dwLevel);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  *lpdwStored = dwLevel;
  return STATUS_SUCCESS;
}

NTSTATUS dwSetDtmfDialLevel(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  return dwSetLevel(lpRequest, 0xD5, lpdwValues[0], &lpRequest->lpLine->Params.dwDtmfDialLevel);
}

NTSTATUS dwSetPbxToneLevel(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  return dwSetLevel(lpRequest, 0xD6, lpdwValues[0], &lpRequest->lpLine->Params.dwPbxToneLevel);
}

NTSTATUS dwSetToneLevel(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  return dwSetLevel(lpRequest, 0xD7, lpdwValues[0], &lpRequest->lpLine->Params.dwToneLevel);
}

constexpr TLineRequestRule kGenTone{1, {V}, blFrequencyPasses, FALSE, LINE_KINDS_NOT_MONITOR, dwGenTone};
// The first value is LINE_VALUE_ANY because one upper limit could not express the gap in the tone
// codes; blPbxToneCodePasses decides on it instead.
constexpr TLineRequestRule kGenPbxTone{2, {V, 1}, blPbxToneCodePasses, FALSE, LINE_KINDS_NOT_MONITOR, dwGenPbxTone};
constexpr TLineRequestRule kDtmfDialLevel{1, {15}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR, dwSetDtmfDialLevel};
constexpr TLineRequestRule kPbxToneLevel{1, {15}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR, dwSetPbxToneLevel};
constexpr TLineRequestRule kToneLevel{1, {15}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR, dwSetToneLevel};

}  // namespace

NTSTATUS dwIoctlGenTone(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kGenTone);
}

NTSTATUS dwIoctlGenPbxTone(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kGenPbxTone);
}

NTSTATUS dwIoctlSetDtmfDialLevel(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kDtmfDialLevel);
}

NTSTATUS dwIoctlSetPbxToneLevel(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kPbxToneLevel);
}

NTSTATUS dwIoctlSetToneLevel(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kToneLevel);
}
