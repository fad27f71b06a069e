// Hook and flash: lifting a line clears its voice counters; hanging up takes it out of its
// links and its conference first. E1 time slots go to E1 call control.
#include "conferences.h"
#include "e1_call_control.h"
#include "line_links.h"
#include "line_requests.h"
#include "line_request_base.h"
#include "monitor_log.h"

namespace {

// Stands in when the request ends after the hook word, at 12 bytes.
constexpr ULONG kDefaultReleaseCause = 16;
// Wider than the rule for a flash, which names LINE_KINDS_EXCHANGE alone.
constexpr ULONG kHookKinds = LINE_KINDS_EXCHANGE | LINE_KIND_BIT(LINE_KIND_E1TS) | LINE_KIND_BIT(LINE_KIND_H100);

// Called on lifting and not on hanging up, so the totals of a call stay readable until the next
// one starts.
void ClearVoiceCounters(TLine* lpLine) {
  lpLine->dwRecordedBytes = 0;
  lpLine->dwUserReadBytes = 0;
  lpLine->dwPlayedBytes = 0;
  lpLine->dwUserWrittenBytes = 0;
}

// The counters or links are dealt with before the command goes out, and that stands even if the
// command then fails.
NTSTATUS dwSetHook(TLineRequest* lpRequest, ULONG dwHook, ULONG dwCause) {
  TLine* lpLine = lpRequest->lpLine;
  if (dwHook != 0) {
    ClearVoiceCounters(lpLine);
  } else {
    ReleaseLineLinks(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
    CloseLineConference(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
  }
  // The queued command carries 0 or 1, while E1 call control gets the caller's value unchanged: a
  // hook of 5 is queued as 1 but reaches dwE1SetHook as 5. The cause matters to E1 lines only.
  const NTSTATUS dwStatus =
      lpLine->bKind == LINE_KIND_E1TS
          ? dwE1SetHook(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, dwHook, dwCause)
          : dwQueueLineCommand(lpRequest, 0xB5, dwHook != 0 ? 1 : 0);
  if (NT_SUCCESS(dwStatus) && dwHook == 0) {
    LogPrintf("INFO>H:%02d.L:%02d. 'dwIoctlSetHook DOWN'. Voice data. User has write=%d, Total has write= %d",
              lpRequest->dwSlot, lpRequest->dwLine, lpLine->dwUserWrittenBytes, lpLine->dwPlayedBytes);
    LogPrintf("INFO>H:%02d.L:%02d. 'dwIoctlSetHook DOWN'. Voice data. Total has receive= %d, user has read= %d",
              lpRequest->dwSlot, lpRequest->dwLine, lpLine->dwRecordedBytes, lpLine->dwUserReadBytes);
  }
  return dwStatus;
}

NTSTATUS dwFlash(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  return dwQueueLineCommand(lpRequest, 0xBD, lpdwValues[0]);
}

// Ties dwFlash to the line kinds it serves. dwIoctlFlash makes no checks itself and leaves them to
// dwRunLineRequest with this rule.
constexpr TLineRequestRule kFlash{1, {15}, nullptr, FALSE, LINE_KINDS_EXCHANGE, dwFlash};

}  // namespace

// {handle, line, hook} or, from 16 bytes on, with the release cause of an E1 call.
NTSTATUS dwIoctlSetHook(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwHook = dwInputWord(lpRequest, 2);
  const ULONG dwCause = lpRequest->dwInputLength >= LINE_PARAMS_SIZE(2) ? dwInputWord(lpRequest, 3)
                                                                        : kDefaultReleaseCause;
  // Tested before the line request begins, so this early return has nothing to end.
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLineRequest Request;
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // From here the request is open, so a refused kind must not return directly: it skips dwSetHook
  // and still reaches EndLineRequest.
  dwStatus = dwCheckLineKind(&Request, kHookKinds);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwSetHook(&Request, dwHook, dwCause);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlFlash(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kFlash);
}
