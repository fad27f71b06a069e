// Record and play path parameters. Each value is stored in the line record; it goes to the
// board at once only while the path it belongs to runs (a voice record mode in effect, or
// the line playing), else with the next record start or play.
#include "line_requests.h"
#include "line_request_base.h"

namespace {

constexpr ULONG V = LINE_VALUE_ANY;

// The two path tests look at the line's state at the moment of the request; they decide whether a
// command is queued now or the value is just stored.
BOOLEAN blRecording(const TLineRequest* lpRequest) { return blRecordsVoice(lpRequest->lpLine->dwCurRecMode); }
BOOLEAN blPlaying(const TLineRequest* lpRequest) { return lpRequest->lpLine->dwPlayMode != 0; }

NTSTATUS dwSetVolume(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  // Stored before the command is queued, so the new volume stays in the record even when queueing
  // fails and the error is returned.
  lpRequest->lpLine->Params.dwPlayVolume = lpdwValues[0];
  return blPlaying(lpRequest) ? dwQueueLineCommand(lpRequest, 0xC7, lpdwValues[0]) : STATUS_SUCCESS;
}

NTSTATUS dwSetGain(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  // Here the command goes first: if it cannot be queued, the stored gain keeps its old value.
  if (blRecording(lpRequest)) {
    const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xB3, lpdwValues[0]);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  lpRequest->lpLine->Params.dwRecordGain = lpdwValues[0];
  return STATUS_SUCCESS;
}

// {range, time, noise threshold, flag}; the flag is not used further.
NTSTATUS dwSetAgc(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  const ULONG dwRange = lpdwValues[0];
  if (blRecording(lpRequest)) {
    NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xA1, dwRange);
    // A range of 0 sends 0xA1 alone; time and threshold are still stored below. While recording,
    // {5, 3, 2, 0} queues 0xA1 with 5, 0xA2 with 3 and, except on an ISDNM line, 0x8C with 2.
    if (NT_SUCCESS(dwStatus) && dwRange != 0) {
      dwStatus = dwQueueLineCommand(lpRequest, 0xA2, lpdwValues[1]);
      if (NT_SUCCESS(dwStatus) && lpRequest->lpLine->bKind != LINE_KIND_ISDNM) {
        dwStatus = dwQueueLineCommand(lpRequest, 0x8C, lpdwValues[2]);
      }
    }
    // A failure at any step leaves all three stored values as they were; commands queued before it
    // are not taken back here.
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  TLineParameters& Params = lpRequest->lpLine->Params;
  Params.dwAgcRange = dwRange;
  Params.dwAgcTime = lpdwValues[1];
  Params.dwAgcNoiseThreshold = lpdwValues[2];
  return STATUS_SUCCESS;
}

// {on, level, time}: level and time are bounded only when VOX goes on.
BOOLEAN blVoxValuesPass(const ULONG* lpdwValues) {
  // For example {0, 200, 3} passes, {1, 15, 15} passes and {1, 16, 3} does not.
  return lpdwValues[0] == 0 || (lpdwValues[1] <= 15 && lpdwValues[2] <= 15);
}

NTSTATUS dwSetVox(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  TLineParameters& Params = lpRequest->lpLine->Params;
  // Any nonzero value becomes 1, which is also the parameter 0xBF carries. All three values are
  // stored before anything is queued, so they stay even if a command fails.
  Params.dwVoxOn = lpdwValues[0] != 0 ? 1 : 0;
  Params.dwVoxLevel = lpdwValues[1];
  Params.dwVoxTime = lpdwValues[2];
  if (!blRecording(lpRequest)) {
    return STATUS_SUCCESS;
  }
  NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0xBF, Params.dwVoxOn);
  // Switching VOX off needs just 0xBF with 0; level and time go to the board only when it is
  // switched on.
  if (NT_SUCCESS(dwStatus) && Params.dwVoxOn != 0) {
    dwStatus = dwQueueLineCommand(lpRequest, 0x99, Params.dwVoxLevel);
    if (NT_SUCCESS(dwStatus)) {
      dwStatus = dwQueueLineCommand(lpRequest, 0x9A, Params.dwVoxTime);
    }
  }
  return dwStatus;
}

NTSTATUS dwSetDtmfFiltering(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  const ULONG dwOn = lpdwValues[0] != 0 ? 1 : 0;
  // Comparing works because both sides are 0 or 1: a request of 5 becomes 1 and matches a stored
  // 1, and no command is sent.
  if (dwOn == lpRequest->lpLine->Params.dwDtmfFiltering) {
    return STATUS_SUCCESS;
  }
  if (blRecording(lpRequest)) {
    const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0x8D, dwOn);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  // Stored only once the command was queued. If it were stored earlier, a retry after a failure
  // would match the stored value above and return success without sending anything.
  lpRequest->lpLine->Params.dwDtmfFiltering = dwOn;
  return STATUS_SUCCESS;
}

// {threshold, time}: only the threshold is kept, as the AGC noise threshold.
NTSTATUS dwSetNoiseCanceler(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  // The time is sent with 0xA2, the command dwSetAgc uses for its own time, but Params.dwAgcTime
  // is left alone. Outside a recording the time therefore has no effect.
  if (blRecording(lpRequest)) {
    NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0x8C, lpdwValues[0]);
    if (NT_SUCCESS(dwStatus)) {
      dwStatus = dwQueueLineCommand(lpRequest, 0xA2, lpdwValues[1]);
    }
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  // This field is shared with dwSetAgc, so whichever of the two requests came last sets the
  // threshold.
  lpRequest->lpLine->Params.dwAgcNoiseThreshold = lpdwValues[0];
  return STATUS_SUCCESS;
}

NTSTATUS dwSetPlayOption(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  // As with the gain, an option that cannot be queued during play is not stored either.
  if (blPlaying(lpRequest)) {
    const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0x82, lpdwValues[0]);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  lpRequest->lpLine->Params.dwPlayOption = lpdwValues[0];
  return STATUS_SUCCESS;
}

// Each rule starts with the number of values and their upper limits and ends with the line kinds
// and the handler. Handlers index lpdwValues without a check, so the count must cover the highest
// index they read.
constexpr TLineRequestRule kVolume{1, {15}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR, dwSetVolume};
constexpr TLineRequestRule kGain{1, {15}, nullptr, FALSE, LINE_KINDS_ALL, dwSetGain};
// The fourth value must be present and at most 1, although dwSetAgc reads only the first three.
constexpr TLineRequestRule kAgc{4, {15, 15, 15, 1}, nullptr, FALSE, LINE_KINDS_ALL, dwSetAgc};
// The limits depend on the first value, which a fixed limit per value cannot express; hence the
// check function.
constexpr TLineRequestRule kVox{3, {V, V, V}, blVoxValuesPass, FALSE, LINE_KINDS_ALL, dwSetVox};
// No limit is needed, as the handler reduces the value to 0 or 1.
constexpr TLineRequestRule kDtmfFiltering{1, {V}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR, dwSetDtmfFiltering};
// ISDNM lines are left out, in keeping with dwSetAgc, which does not send them 0x8C.
constexpr TLineRequestRule kNoiseCanceler{2, {15, 15}, nullptr, FALSE,
                                          LINE_KINDS_ALL & ~LINE_KIND_BIT(LINE_KIND_ISDNM), dwSetNoiseCanceler};
// The option travels in the command's 8-bit parameter field: a larger one is refused.
constexpr TLineRequestRule kPlayOption{1, {LINE_COMMAND_PARAM_MAX}, nullptr, FALSE, LINE_KINDS_NOT_MONITOR,
                                       dwSetPlayOption};

}  // namespace

// This and the requests below only choose a rule; the handler is reached through the rule's
// pointer, so a changed limit or line kind belongs in the rule.
NTSTATUS dwIoctlSetVolumeParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kVolume);
}

NTSTATUS dwIoctlSetGainParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kGain);
}

NTSTATUS dwIoctlSetAgcRecParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kAgc);
}

NTSTATUS dwIoctlSetVoxParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kVox);
}

NTSTATUS dwIoctlSetDtmfFiltering(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kDtmfFiltering);
}

NTSTATUS dwIoctlSetNoiseCancelerParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kNoiseCanceler);
}

NTSTATUS dwIoctlSetPlayOption(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kPlayOption);
}
