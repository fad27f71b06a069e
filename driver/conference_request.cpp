// IOCTL_SET_CONFERENCE: a line joins or leaves a conference, or the conference loses every
// member.
#include <quill/switching_records.h>

#include "board_checks.h"
#include "conferences.h"
#include "line_request_base.h"
#include "switch_locks.h"

namespace {

// Every member leaves, each under its board's lock (the requesting board's is held).
NTSTATUS dwRemoveAllMembers(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference) {
  // The number is checked before it indexes the table. A conference not in use is an error, not an
  // empty success.
  if (dwConference >= CONFERENCE_COUNT || !lpMainExt->GlobalConferences[dwConference].dwUsed) {
    return STATUS_INVALID_PARAMETER;
  }
  // Works from a copy, because removals free entries in the record and the last one clears it
  // entirely.
  ULONG adwMembers[GLOBAL_CONF_MEMBERS];
  RtlCopyMemory(adwMembers, lpMainExt->GlobalConferences[dwConference].dwMembers, sizeof(adwMembers));
  for (ULONG dwMember : adwMembers) {
    if (dwMember == QUILLMX_NO_LINE) {
      continue;
    }
    const ULONG dwMemberSlot = dwMember >> 16, dwLine = dwMember & 0xFFFF;
    NTSTATUS dwStatus;
    if (dwMemberSlot == dwSlot) {
      dwStatus = dwRemoveFromGlobalConference(lpMainExt, dwSlot, dwLine, dwConference);
    } else {
      TBoard* lpBoard;
      dwStatus = dwIoctlLockBoard(lpMainExt, dwMemberSlot, &lpBoard);
      if (NT_SUCCESS(dwStatus)) {
        dwStatus = dwRemoveFromGlobalConference(lpMainExt, dwMemberSlot, dwLine, dwConference);
        // Released before the next member, whether or not the removal succeeded, so the loop holds
        // one other board at a time.
        IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
      }
    }
    // Members removed before a failure stay out; a repeated request finds only the remaining ones.
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS dwIoctlSetConference(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TConferenceParams Params = ReadRequestRecord<TConferenceParams>(lpRequest);
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLineRequest Request;
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // From here on failures set dwStatus and fall through, so that EndLineRequest runs for every
  // request that began.
  dwStatus = dwCheckLineKind(&Request, LINE_KINDS_NOT_MONITOR);
  if (NT_SUCCESS(dwStatus)) {
    switch (Params.dwOperation) {
      case CONFERENCE_REMOVE:
        dwStatus = dwRemoveFromGlobalConference(lpMainExt, Request.dwSlot, Request.dwLine, Params.dwConference);
        break;
      case CONFERENCE_ADD:
        dwStatus = dwAddToGlobalConference(lpMainExt, Request.dwSlot, Request.dwLine, Params.dwConference);
        break;
      case CONFERENCE_REMOVE_ALL:
        dwStatus = dwRemoveAllMembers(lpMainExt, Request.dwSlot, Params.dwConference);
        break;
      default:
        dwStatus = STATUS_INVALID_PARAMETER;
        break;
    }
  }
  EndLineRequest(&Request);
  return dwStatus;
}
