// The line's detectors: caller ID (AON), DTMF, voice activity, the accumulator, level
// reports and line-break detection. Values the line's hardware or its ICOS resource does
// not take at once are stored and go out when the resource is attached.
#include "icos_resource.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

constexpr ULONG V = LINE_VALUE_ANY;
constexpr ULONG kAonModeMask = 7;
constexpr ULONG kAonModeLimit = 6;
constexpr ULONG kDtmfKinds = LINE_KIND_BIT(LINE_KIND_FXOM) | LINE_KIND_BIT(LINE_KIND_ACCU) |
                             LINE_KIND_BIT(LINE_KIND_FXO) | LINE_KIND_BIT(LINE_KIND_FXS);

BOOLEAN blAonTuned(ULONG dwMode) { return dwMode == 1 || dwMode == 2; }

// {mode, amplitude, delay, duration, retries}: the mode travels in the command's 8-bit
// parameter field, so a mode above 255 is refused like one whose low bits reach 6.
BOOLEAN blAonValuesPass(const ULONG* lpdwValues) {
  const ULONG dwMode = lpdwValues[0];
  if (dwMode > LINE_COMMAND_PARAM_MAX || (dwMode & kAonModeMask) >= kAonModeLimit) {
    return FALSE;
  }
  return !blAonTuned(dwMode) || (lpdwValues[1] <= 15 && lpdwValues[2] <= 15 && lpdwValues[3] <= 15 &&
                                 lpdwValues[4] <= 15);
}

NTSTATUS dwSetAon(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  TLineParameters& Params = lpRequest->lpLine->Params;
  const ULONG dwMode = lpdwValues[0];
  Params.dwAonMode = dwMode;
  if (blAonTuned(dwMode)) {
    Params.dwAonAmplitude = lpdwValues[1];
    Params.dwAonDelay = lpdwValues[2];
    Params.dwAonDuration = lpdwValues[3];
    Params.dwAonRetries = lpdwValues[4];
  }
  if (dwMode == AON_MODE_FSK && (lpRequest->lpLine->Status.dwState & LINE_STATUS_ACTIVE) == 0) {
    dwSetLineIcosResource(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, FALSE);
  }
  if (dwMode == AON_MODE_FSK_ALWAYS) {
    const NTSTATUS dwStatus = dwSetLineIcosResource(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, TRUE);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  return dwQueueLineCommand(lpRequest, 0xA6, dwGetAonCommandMode(dwMode));
}

NTSTATUS dwReattachIcos(TLineRequest* lpRequest) {
  return dwSetLineIcosResource(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, TRUE);
}

// Hardware that detects DTMF itself takes the value (as 0xDA, which on other lines is the
// transmit gain); otherwise the ICOS resource is rebuilt for it (always on H.100 lines,
// else only when the line holds one).
NTSTATUS dwSetDtmfDetector(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  TLine* lpLine = lpRequest->lpLine;
  if (lpdwValues[0] == lpLine->Params.dwDtmfDetector) {
    return STATUS_SUCCESS;
  }
  lpLine->Params.dwDtmfDetector = lpdwValues[0];
  if (blIsH100Line(lpLine)) {
    return dwReattachIcos(lpRequest);
  }
  if ((dwGetLineHardwareMask(lpRequest) & LINE_HW_DETECTS_DTMF) != 0) {
    return dwQueueLineCommand(lpRequest, 0xDA, lpdwValues[0]);
  }
  return blHasIcosResource(lpLine) ? dwReattachIcos(lpRequest) : STATUS_SUCCESS;
}

NTSTATUS dwSetDtmfSensibility(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  lpRequest->lpLine->Params.dwDtmfSensitivity = lpdwValues[0];
  if ((dwGetLineHardwareMask(lpRequest) & LINE_HW_DETECTS_DTMF) != 0) {
    return dwQueueLineCommand(lpRequest, 0xD8, lpdwValues[0]);
  }
  return blHasIcosResource(lpRequest->lpLine) ? dwReattachIcos(lpRequest) : STATUS_SUCCESS;
}

NTSTATUS dwSetVad(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  if (blHasIcosResource(lpRequest->lpLine)) {
    const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0x9D, lpdwValues[0]);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  lpRequest->lpLine->Params.dwVad = lpdwValues[0];
  return STATUS_SUCCESS;
}

// {on, start level, stop time}.
NTSTATUS dwSetAccu(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  const ULONG dwOn = lpdwValues[0] != 0 ? 1 : 0;
  if (blHasIcosResource(lpRequest->lpLine)) {
    NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xA9, dwOn);
    if (NT_SUCCESS(dwStatus) && dwOn != 0) {
      dwStatus = dwQueueLineCommand(lpRequest, 0xA7, lpdwValues[1]);
      if (NT_SUCCESS(dwStatus)) {
        dwStatus = dwQueueLineCommand(lpRequest, 0xA8, lpdwValues[2]);
      }
    }
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  TLineParameters& Params = lpRequest->lpLine->Params;
  Params.dwAccuOn = dwOn;
  Params.dwAccuStartLevel = lpdwValues[1];
  Params.dwAccuStopTime = lpdwValues[2];
  return STATUS_SUCCESS;
}

NTSTATUS dwSetLevelMode(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  const ULONG dwOn = lpdwValues[0] != 0 ? 1 : 0;
  if (blIsH100Line(lpRequest->lpLine) || blHasIcosResource(lpRequest->lpLine)) {
    const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xAA, dwOn);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  lpRequest->lpLine->Params.dwLevelMode = dwOn;
  return STATUS_SUCCESS;
}

// {mode, threshold}: a threshold of 0 goes out as 1.
NTSTATUS dwSetBreakDetection(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xD3, lpdwValues[0]);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  return dwQueueLineCommand(lpRequest, 0xD4, lpdwValues[1] != 0 ? lpdwValues[1] : 1);
}

constexpr TLineRequestRule kAon{5, {V, V, V, V, V}, blAonValuesPass, FALSE, LINE_KINDS_EXCHANGE, dwSetAon};
// The value travels in the command's 8-bit parameter field: a larger one is refused.
constexpr TLineRequestRule kDtmfDetector{1, {LINE_COMMAND_PARAM_MAX}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR,
                                         dwSetDtmfDetector};
constexpr TLineRequestRule kDtmfSensibility{1, {15}, nullptr, FALSE, kDtmfKinds, dwSetDtmfSensibility};
constexpr TLineRequestRule kVad{1, {15}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR, dwSetVad};
constexpr TLineRequestRule kAccu{3, {V, 15, 15}, nullptr, FALSE, LINE_KINDS_ALL, dwSetAccu};
constexpr TLineRequestRule kLevelMode{1, {V}, nullptr, FALSE, LINE_KINDS_ALL, dwSetLevelMode};
constexpr TLineRequestRule kBreakDetection{2, {2, 15}, nullptr, FALSE, LINE_KINDS_EXCHANGE, dwSetBreakDetection};

}  // namespace

NTSTATUS dwIoctlSetAonParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kAon);
}

NTSTATUS dwIoctlSetDtmfDetector(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kDtmfDetector);
}

NTSTATUS dwIoctlSetDtmfSensibility(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kDtmfSensibility);
}

NTSTATUS dwIoctlSetVadParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kVad);
}

NTSTATUS dwIoctlSetAccuParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kAccu);
}

NTSTATUS dwIoctlSetLevelMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kLevelMode);
}

NTSTATUS dwIoctlSetBreakDetectionParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kBreakDetection);
}
