// The E1 requests that act on the call of one time slot: in-band tone dialling, alerting
// and answering an offered call, the slot's channel words and restarts.
#include <quill/e1_records.h>

#include "board_checks.h"
#include "e1_ccp.h"
#include "e1_config.h"
#include "e1_requests.h"
#include "line_request_base.h"
#include "line_requests.h"

namespace {

constexpr ULONG kToneDigitsField = sizeof(TE1ToneGeneratorParams::szDigits);
// One byte of the field is kept for the NUL, so a field filled to its last byte counts one above
// this limit and is refused.
constexpr ULONG kMaxToneDigits = kToneDigitsField - 1;
constexpr ULONG kChannelAlerting = 0x01;
constexpr ULONG kChannelProgressInd = 0x02;

// Holds the board's spin lock for one scope: the DPC changes call states and status bits.
class TBoardLockScope {
 public:
  // The request must already hold its board and slot, so a scope opens after
  // dwBeginTimeSlotRequest has succeeded; both are copied for the release in the destructor.
  explicit TBoardLockScope(const TLineRequest& Request) : m_lpMainExt(Request.lpMainExt), m_dwSlot(Request.dwSlot) {
    AcquireBoardSpinLock(m_lpMainExt, m_dwSlot, &m_Lock);
  }
  ~TBoardLockScope() { ReleaseBoardSpinLock(m_lpMainExt, m_dwSlot, &m_Lock); }
  TBoardLockScope(const TBoardLockScope&) = delete;
  TBoardLockScope& operator=(const TBoardLockScope&) = delete;

 private:
  TMainExt* m_lpMainExt;
  ULONG m_dwSlot;
  TBoardSpinLock m_Lock;
};

template <class TRecord>
TRecord ReadRecord(const TIoctlRequest* lpRequest) {
  // The record starts as zeros and takes at most its own size: a short input leaves its missing
  // fields 0, and the surplus of a long one is ignored.
  TRecord Record{};
  RtlCopyMemory(&Record, lpRequest->lpBuffer,
                lpRequest->dwInputLength < sizeof(Record) ? lpRequest->dwInputLength : sizeof(Record));
  return Record;
}

// The E1 board and its E1 time slot dwLine; on success the caller holds the board's mutex.
NTSTATUS dwBeginTimeSlotRequest(TMainExt* lpMainExt, ULONG dwHandle, ULONG dwLine, TLineRequest* lpRequest) {
  NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, dwHandle, &lpRequest->lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  lpRequest->lpMainExt = lpMainExt;
  lpRequest->dwSlot = dwHandle;
  lpRequest->dwLine = dwLine;
  // lpLine is set only once this check has passed, and the kind check comes last because it is
  // given the request with the line filled in.
  dwStatus = dwCheckLineNotLocked(lpRequest->lpBoard, dwLine);
  if (NT_SUCCESS(dwStatus)) {
    lpRequest->lpLine = &lpRequest->lpBoard->Lines[dwLine];
    dwStatus = dwCheckLineKind(lpRequest, LINE_KIND_BIT(LINE_KIND_E1TS));
  }
  if (!NT_SUCCESS(dwStatus)) {
    // The mutex taken by dwBeginE1Request is given back here, so after a failure the callers
    // return at once and do not call EndLineRequest.
    IoctlUnlockBoardByPtr(lpMainExt, lpRequest->lpBoard);
  }
  return dwStatus;
}

// At most 15 digits, all keys of the keypad, with their NUL inside the field.
BOOLEAN blCheckToneDigits(const TE1ToneGeneratorParams& Params, PULONG lpdwCount) {
  ULONG dwCount = 0;
  // The bound is tested before the read, so a field without a NUL ends the count at the field's
  // size.
  while (dwCount < kToneDigitsField && Params.szDigits[dwCount] != '\0') {
    ++dwCount;
  }
  if (dwCount > kMaxToneDigits) {
    return FALSE;
  }
  ULONG dwChecked;
  if (!blCheckDialDigits(Params.szDigits, dwCount, TRUE, &dwChecked)) {
    return FALSE;
  }
  *lpdwCount = dwChecked;
  return TRUE;
}

NTSTATUS dwRestartTimeSlot(TMainExt* lpMainExt, const TE1RestartParams& Params) {
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginTimeSlotRequest(lpMainExt, Params.dwBoardHandle, Params.dwLine, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  {
    TBoardLockScope Lock(Request);
    dwStatus = Request.lpLine->dwAddressID == 0
                   ? STATUS_ILLEGAL_FUNCTION
                   : dwSendE1CcpMessage(lpMainExt, Request.dwSlot, Request.dwLine, E1_CCP_RESTART, 0);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwRestartTrunk(TMainExt* lpMainExt, const TE1RestartParams& Params) {
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, Params.dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const TE1Line* lpTrunk = lpGetE1Trunk(lpBoard, Params.dwAttic, Params.dwE1Line);
  if (lpTrunk == nullptr) {
    dwStatus = STATUS_INVALID_PARAMETER;
  } else {
    dwStatus = dwSendE1CcpTo(lpMainExt, Params.dwBoardHandle, lpTrunk->dwControlAddress, 0, E1_CCP_RESTART, 0);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

}  // namespace

NTSTATUS dwIoctlE1ToneGenerator(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TE1ToneGeneratorParams Params = ReadRecord<TE1ToneGeneratorParams>(lpRequest);
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginTimeSlotRequest(lpMainExt, Params.dwBoardHandle, Params.dwLine, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  ULONG dwCount = 0;
  BOOLEAN blVoiceReady;
  {
    TBoardLockScope Lock(Request);
    blVoiceReady = (Request.lpLine->Status.dwState & LINE_STATUS_VOICE_READY) != 0;
  }
  if (!blVoiceReady) {
    // The voice state is judged before the parameters, so a line without voice gets this status
    // even when its digits are wrong as well.
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if (Params.dwZero != 0 || !blCheckToneDigits(Params, &dwCount)) {
    dwStatus = STATUS_INVALID_PARAMETER;
  } else {
    dwStatus = dwQueueDialCodes(&Request, TRUE, Params.szDigits, dwCount);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlE1Alerting(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TLineRequest Request;
  NTSTATUS dwStatus =
      dwBeginTimeSlotRequest(lpMainExt, dwInputWord(lpRequest, 0), dwInputWord(lpRequest, 1), &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = Request.lpLine->dwE1ManualAlerting != 0 ? dwAlertE1Call(lpMainExt, Request.dwSlot, Request.dwLine)
                                                     : STATUS_ILLEGAL_FUNCTION;
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlE1Answer(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TLineRequest Request;
  NTSTATUS dwStatus =
      dwBeginTimeSlotRequest(lpMainExt, dwInputWord(lpRequest, 0), dwInputWord(lpRequest, 1), &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwAnswerE1Call(lpMainExt, Request.dwSlot, Request.dwLine, FALSE);
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlSetE1ChannelParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TE1ChannelParams Params = ReadRecord<TE1ChannelParams>(lpRequest);
  // An empty mask would change nothing and is refused before a board is locked, but a failed
  // interrupt check takes precedence over the parameter error.
  if (Params.dwMask == 0) {
    const NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
    return NT_SUCCESS(dwStatus) ? STATUS_INVALID_PARAMETER : dwStatus;
  }
  TLineRequest Request;
  const NTSTATUS dwStatus = dwBeginTimeSlotRequest(lpMainExt, Params.dwBoardHandle, Params.dwLine, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  {
    TBoardLockScope Lock(Request);
    // Each bit selects one word: mask 3 stores both, mask 2 leaves the alerting word alone. Bits
    // above these two are ignored.
    if ((Params.dwMask & kChannelAlerting) != 0) {
      Request.lpLine->dwE1ManualAlerting = Params.dwAlerting;
    }
    if ((Params.dwMask & kChannelProgressInd) != 0) {
      // Kept for the next SETUP ACKNOWLEDGE, which carries it as an item unless it is 0.
      Request.lpLine->dwE1ProgressInd = Params.dwProgressInd;
    }
  }
  EndLineRequest(&Request);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlE1Restart(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TE1RestartParams Params = ReadRecord<TE1RestartParams>(lpRequest);
  switch (Params.dwMode) {
    case E1_RESTART_TIME_SLOT:
      return dwRestartTimeSlot(lpMainExt, Params);
    case E1_RESTART_TRUNK:
      return dwRestartTrunk(lpMainExt, Params);
    default: {
      const NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
      return NT_SUCCESS(dwStatus) ? STATUS_INVALID_PARAMETER : dwStatus;
    }
  }
}
