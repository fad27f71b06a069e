// IOCTL_SET_CONFERENCE: a line joins or leaves a conference, or the conference loses every
// member.
#include <quill/switching_records.h>

#include "board_checks.h"
#include "board_locks.h"
#include "conferences.h"
#include "line_request_base.h"
#include "switch_locks.h"

namespace {

constexpr ULONG kNoBoards = 0;

// The boards that have members in the conference (bit n = slot n).
ULONG dwMemberBoards(const TGlobalConference* lpRecord) {
  ULONG dwMask = kNoBoards;
  for (ULONG dwMember : lpRecord->dwMembers) {
    if (dwMember != QUILLMX_NO_LINE && dwMember >> 16 < QUILLMX_MAX_BOARDS) {
      dwMask |= 1u << (dwMember >> 16);
    }
  }
  return dwMask;
}

// Every member leaves while the fast mutexes of all member boards are held.
NTSTATUS dwRemoveMembersLocked(TMainExt* lpMainExt, ULONG dwConference) {
  TGlobalConference* lpRecord = &lpMainExt->GlobalConferences[dwConference];
  for (ULONG dwMember : lpRecord->dwMembers) {
    if (dwMember == QUILLMX_NO_LINE) {
      continue;
    }
    const ULONG dwMemberSlot = dwMember >> 16, dwLine = dwMember & 0xFFFF;
    NTSTATUS dwStatus = dwCheckBoardHandle(lpMainExt, dwMemberSlot);
    if (NT_SUCCESS(dwStatus)) {
      dwStatus = dwRemoveFromGlobalConference(lpMainExt, dwMemberSlot, dwLine, dwConference);
    }
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  return STATUS_SUCCESS;
}

// Every member leaves, each under its board's fast mutex: the mutexes of the member boards
// are taken in handle order (the requesting board's is held already), and taken again when
// a member of another board came meanwhile.
NTSTATUS dwRemoveAllMembers(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference) {
  if (dwConference >= CONFERENCE_COUNT) {
    return STATUS_INVALID_PARAMETER;
  }
  const TGlobalConference* lpRecord = &lpMainExt->GlobalConferences[dwConference];
  ULONG dwLocked = kNoBoards;
  for (;;) {
    {
      TAllBoardsSpinGuard Locks(lpMainExt);
      if (!lpRecord->dwUsed) {
        return STATUS_INVALID_PARAMETER;
      }
      dwLocked |= dwMemberBoards(lpRecord);
    }
    TBoardMutexSet Mutexes(lpMainExt, dwLocked | 1u << dwSlot, dwSlot);
    TAllBoardsSpinGuard Locks(lpMainExt);
    if (!lpRecord->dwUsed) {
      return STATUS_INVALID_PARAMETER;
    }
    if ((dwMemberBoards(lpRecord) & ~dwLocked) == kNoBoards) {
      return dwRemoveMembersLocked(lpMainExt, dwConference);
    }
  }
}

// Adds or removes the requesting line, with every board's spin lock held.
NTSTATUS dwChangeMember(TMainExt* lpMainExt, const TLineRequest& Request, const TConferenceParams& Params) {
  TAllBoardsSpinGuard Locks(lpMainExt);
  return Params.dwOperation == CONFERENCE_ADD
             ? dwAddToGlobalConference(lpMainExt, Request.dwSlot, Request.dwLine, Params.dwConference)
             : dwRemoveFromGlobalConference(lpMainExt, Request.dwSlot, Request.dwLine, Params.dwConference);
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
  dwStatus = dwCheckLineKind(&Request, LINE_KINDS_NOT_MONITOR);
  if (NT_SUCCESS(dwStatus)) {
    switch (Params.dwOperation) {
      case CONFERENCE_REMOVE:
      case CONFERENCE_ADD:
        dwStatus = dwChangeMember(lpMainExt, Request, Params);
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
