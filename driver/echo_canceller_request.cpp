// IOCTL_SET_ECHO_CANCELLER: the canceller, its residual echo suppression (NLP) and, in the
// long form, the noise generator. The values are stored; they go to hardware that cancels
// echo itself, to an H.100 line, or to the line's ICOS resource.
#include <quill/line_records.h>

#include "icos_resource.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

constexpr ULONG kNoiseThresholdMax = 96;
constexpr LONG kNoiseLevelMax = 96;
constexpr ULONG kNoiseTypes = 3;

BOOLEAN blLongForm(const TIoctlRequest* lpRequest) { return lpRequest->dwInputLength == sizeof(TEchoCancellerParams); }

BOOLEAN blValuesPass(const TEchoCancellerParams& Params, BOOLEAN blLong) {
  return !blLong || (Params.dwNoiseThreshold <= kNoiseThresholdMax && Params.iNoiseLevel >= -kNoiseLevelMax &&
                     Params.iNoiseLevel <= kNoiseLevelMax && Params.dwNoiseType < kNoiseTypes);
}

// Stores the request's values. Answers whether the canceller was switched; *lpblResend says
// whether an unchanged canceller that is on needs its values sent again.
BOOLEAN blStoreValues(TLineParameters* lpStored, const TEchoCancellerParams& Params, BOOLEAN blLong,
                      BOOLEAN* lpblResend) {
  const ULONG dwOn = Params.dwEchoCanceller != 0 ? 1 : 0;
  const ULONG dwNlp = Params.dwResidualEcho != 0 ? 1 : 0;
  const BOOLEAN blChanged = dwOn != lpStored->dwEchoCanceller;
  BOOLEAN blResend = FALSE;
  if (!blChanged && dwOn != 0) {
    blResend = dwNlp != lpStored->dwResidualEcho ||
               (blLong && (Params.dwNoiseThreshold != lpStored->dwNoiseThreshold ||
                           Params.iNoiseLevel != lpStored->iNoiseLevel || Params.dwNoiseType != lpStored->dwNoiseType));
  }
  lpStored->dwEchoCanceller = dwOn;
  lpStored->dwResidualEcho = dwNlp;
  if (blLong) {
    lpStored->dwNoiseThreshold = Params.dwNoiseThreshold;
    lpStored->iNoiseLevel = Params.iNoiseLevel;
    lpStored->dwNoiseType = Params.dwNoiseType;
  }
  *lpblResend = blResend;
  return blChanged;
}

NTSTATUS dwApply(TLineRequest* lpRequest, BOOLEAN blChanged, BOOLEAN blResend) {
  TMainExt* lpMainExt = lpRequest->lpMainExt;
  TLine* lpLine = lpRequest->lpLine;
  if ((dwGetLineHardwareMask(lpRequest) & LINE_HW_CANCELS_ECHO) != 0) {
    return dwSendEchoCancellerParams(lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
  }
  if (blIsH100Line(lpLine)) {
    if (blChanged) {
      const NTSTATUS dwStatus = dwSetLineIcosResource(lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, TRUE);
      if (!NT_SUCCESS(dwStatus)) {
        return dwStatus;
      }
    }
    return dwSendEchoCancellerParams(lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
  }
  if (!blHasIcosResource(lpLine)) {
    return STATUS_SUCCESS;
  }
  if (blChanged) {
    // A re-attached resource gets the stored values with it.
    return (lpLine->Status.dwState & LINE_STATUS_ACTIVE) != 0
               ? dwSetLineIcosResource(lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, TRUE)
               : STATUS_SUCCESS;
  }
  return blResend ? dwSendEchoCancellerParams(lpMainExt, lpRequest->dwSlot, lpRequest->dwLine) : STATUS_SUCCESS;
}

}  // namespace

NTSTATUS dwIoctlSetEchoCanceller(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TEchoCancellerParams Params{};
  const BOOLEAN blLong = blLongForm(lpRequest);
  RtlCopyMemory(&Params, lpRequest->lpBuffer, blLong ? sizeof(Params) : ECHO_CANCELLER_PARAMS_SHORT_SIZE);
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (!blValuesPass(Params, blLong)) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineKind(&Request, LINE_KINDS_NOT_MONITOR);
  if (NT_SUCCESS(dwStatus)) {
    BOOLEAN blResend;
    const BOOLEAN blChanged = blStoreValues(&Request.lpLine->Params, Params, blLong, &blResend);
    dwStatus = dwApply(&Request, blChanged, blResend);
  }
  EndLineRequest(&Request);
  return dwStatus;
}
