// Hook and dialling on E1 time slots: an off hook answers an offered call or prepares an
// outgoing one, dialling sends the SETUP (or, once the network took the call, INFORMATION),
// an on hook releases the call.
#include "e1_call_control.h"

#include <quill/e1_records.h>

#include "board_checks.h"
#include "e1_ccp.h"
#include "e1_config.h"
#include "line_requests.h"
#include "line_sessions.h"
#include "line_status_bits.h"
#include "process_context.h"

namespace {

constexpr ULONG kHeadBytes = sizeof(TE1CcpHeader);
constexpr ULONG kMaxCalledDigits = 63;   // the called number is shorter than 64
constexpr ULONG kMaxCallingDigits = 31;  // the calling number shorter than 32
constexpr ULONG kMaxOverlapDigits = 64;
// The longest items add 63 + 3, 31 + 3 and 4 bytes, 104 in all, on top of the header.
constexpr ULONG kMaxSetupPayload = 116;
constexpr ULONG kNumberItemHead = 3;
constexpr ULONG kCategoryItemBytes = 4;
// Above kMaxSetupPayload, so a SETUP that passes its length check fits the buffer. An INFORMATION
// message adds at most 64 + 3 bytes to the header.
constexpr ULONG kMaxPayload = 128;

// A CCP message under construction.
struct TCcpMessage {
  UCHAR abBytes[kMaxPayload];
  ULONG dwLength;
};

// Zeroes the whole buffer first, so bytes that a later item leaves unwritten go out as 0. The
// length byte at the front stays open until FinishCcp.
void StartCcp(TCcpMessage* lpMessage, UCHAR bType, ULONG dwCrn) {
  RtlZeroMemory(lpMessage, sizeof(*lpMessage));
  TE1CcpHeader Head{};
  Head.bSubProtocol = E1_SUBPROTOCOL_CCP;
  Head.wCrn = static_cast<USHORT>(dwCrn);
  Head.bType = bType;
  RtlCopyMemory(lpMessage->abBytes, &Head, sizeof(Head));
  lpMessage->dwLength = kHeadBytes;
}

// {count + 3, type, count, digits}; the caller has checked that it fits.
void AddNumberItem(TCcpMessage* lpMessage, UCHAR bType, PCSTR lpszDigits, ULONG dwCount) {
  UCHAR* lpbAt = lpMessage->abBytes + lpMessage->dwLength;
  // Three digits give 6, type, 3 and the digits, and dwLength grows by 6, so the next item starts
  // right behind this one.
  lpbAt[0] = static_cast<UCHAR>(dwCount + kNumberItemHead);
  lpbAt[1] = bType;
  lpbAt[2] = static_cast<UCHAR>(dwCount);
  RtlCopyMemory(lpbAt + kNumberItemHead, lpszDigits, dwCount);
  lpMessage->dwLength += dwCount + kNumberItemHead;
}

// The header's first byte holds the length of the whole message, so this runs after the last item
// has been added.
void FinishCcp(TCcpMessage* lpMessage) { lpMessage->abBytes[0] = static_cast<UCHAR>(lpMessage->dwLength); }

// The length of a NUL-terminated number within its field; FALSE when the field holds no NUL
// or the number is not a valid digit string of at most dwMax digits.
BOOLEAN blCheckNumber(PCSTR lpszField, ULONG dwFieldBytes, ULONG dwMax, PULONG lpdwCount) {
  ULONG dwLength = 0;
  while (dwLength < dwFieldBytes && lpszField[dwLength] != '\0') {
    ++dwLength;
  }
  // The scan stops at the field's end, so a length equal to the field size means no NUL was found.
  // This return leaves the count unwritten; callers read it only after TRUE.
  if (dwLength >= dwFieldBytes || dwLength > dwMax) {
    return FALSE;
  }
  return blCheckDialDigits(lpszField, dwLength, FALSE, lpdwCount);
}

// Off hook on an idle slot: the line waits for its digits.
void PrepareOutgoingCall(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blDialTone) {
  // Both callers hold the board's spin lock, so the state, the numbers and the status bits change
  // together.
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  lpLine->dwE1CallState = E1_STATE_DIALLING;
  // Zero marks a call whose SETUP has not been sent: an on hook straight after the off hook then
  // has nothing to release.
  lpLine->dwCrn = 0;
  ClearE1Numbers(lpLine);
  const ULONG dwDialTone = blDialTone ? ULONG(LINE_STATUS_DIAL_TONE) : 0u;
  SetLineBits(&lpLine->Status, LINE_STATUS_ANSWERED | LINE_STATUS_ACTIVE | dwDialTone);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_ANSWERED);
  if (blDialTone) {
    PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_DIAL_TONE);
  }
}

// The state is read again by the answer under the spin lock: a call that the network
// released since is not answered (0xC00000AF).
NTSTATUS dwOffHook(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  const ULONG dwState = lpLine->dwE1CallState;
  if (dwState == E1_STATE_IDLE) {
    PrepareOutgoingCall(lpMainExt, dwSlot, dwLine, TRUE);
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  if (dwState == E1_STATE_ALERTED || dwState == E1_STATE_OFFERED) {
    return dwAnswerE1Call(lpMainExt, dwSlot, dwLine, TRUE);
  }
  return dwState == E1_STATE_IDLE ? STATUS_SUCCESS : STATUS_ILLEGAL_FUNCTION;
}

// A call with an interface address waits in state 5 for the network's RELEASE COMPLETE; one
// without (its SETUP not yet acknowledged, or its slot's call gone) has nothing to wait for
// and the slot is idle at once: its acknowledgement finds no line holding the CRN and is
// released then. A RELEASE that could not be queued leaves the state as it was, so that the
// on hook can be given again.
NTSTATUS dwOnHook(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwCause) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  ResetLineOnHangUp(lpMainExt, dwSlot, dwLine);
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  ReportLineBitsClear(&lpLine->Status, LINE_STATUS_TIME_SLOT_READY);
  NTSTATUS dwStatus = STATUS_SUCCESS;
  const ULONG dwState = lpLine->dwE1CallState;
  const BOOLEAN blCall = dwState == E1_STATE_ALERTED || dwState == E1_STATE_ACCEPTED ||
                         dwState == E1_STATE_CONNECTED || dwState == E1_STATE_OFFERED;
  if (blCall && lpLine->dwAddressID != 0) {
    dwStatus = dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_RELEASE, dwCause);
    if (NT_SUCCESS(dwStatus)) {
      lpLine->dwE1CallState = E1_STATE_RELEASING;
    }
  } else if (dwState != E1_STATE_RELEASING) {
    if (lpLine->dwCrn != 0) {
      dwStatus = dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_RELEASE, dwCause);
    }
    if (NT_SUCCESS(dwStatus)) {
      ForgetE1Call(lpLine);
      lpLine->dwE1CallState = E1_STATE_IDLE;
    }
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwStatus;
}

NTSTATUS dwSendOverlapDigits(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1DialParams* lpParams) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  ULONG dwCount;
  const BOOLEAN blValid =
      blCheckNumber(lpParams->szCalledNumber, sizeof(lpParams->szCalledNumber), kMaxOverlapDigits, &dwCount);
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  if (blLineBitsSet(&lpLine->Status, LINE_STATUS_RELEASE)) {
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (!blValid) {
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
    return STATUS_INVALID_PARAMETER;
  }
  TCcpMessage Message;
  StartCcp(&Message, E1_CCP_INFORMATION, lpLine->dwCrn);
  AddNumberItem(&Message, _E1_INFO_DEST_NUM, lpParams->szCalledNumber, dwCount);
  FinishCcp(&Message);
  const NTSTATUS dwStatus = dwQueueE1Payload(lpMainExt, dwSlot, lpLine->dwAddressID, Message.abBytes, Message.dwLength);
  if (!NT_SUCCESS(dwStatus)) {
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
    return dwStatus;
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_DIAL_DONE | LINE_STATUS_OUTGOING_TIME_SLOT);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_DIAL_DONE);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_OUTGOING_TIME_SLOT);
  return STATUS_SUCCESS;
}

NTSTATUS dwSendSetup(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1DialParams* lpParams) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  ULONG dwCalled;
  ULONG dwCalling;
  if (!blCheckNumber(lpParams->szCalledNumber, sizeof(lpParams->szCalledNumber), kMaxCalledDigits, &dwCalled) ||
      !blCheckNumber(lpParams->szCallingNumber, sizeof(lpParams->szCallingNumber), kMaxCallingDigits, &dwCalling)) {
    return STATUS_INVALID_PARAMETER;
  }
  const BOOLEAN blSs7 = lpBoard->dwE1Signalling == E1_SIGNALLING_SS7;
  const ULONG dwPayload = kHeadBytes + dwCalled + kNumberItemHead + (dwCalling != 0 ? dwCalling + kNumberItemHead : 0) +
                          (blSs7 ? kCategoryItemBytes : 0);
  const TE1Line* lpTrunk = lpGetE1TrunkOfLine(lpBoard, dwLine);
  if (dwPayload > kMaxSetupPayload || lpTrunk == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  const ULONG dwCrn = dwTakeE1Crn(lpMainExt, dwSlot);
  TCcpMessage Message;
  StartCcp(&Message, E1_CCP_SETUP, dwCrn);
  AddNumberItem(&Message, _E1_INFO_DEST_NUM, lpParams->szCalledNumber, dwCalled);
  if (dwCalling != 0) {
    AddNumberItem(&Message, _E1_INFO_ORIG_NUM, lpParams->szCallingNumber, dwCalling);
  }
  if (blSs7) {
    UCHAR* lpbAt = Message.abBytes + Message.dwLength;
    lpbAt[0] = kCategoryItemBytes;
    lpbAt[1] = E1_INFO_CALLING_CATEGORY;
    lpbAt[2] = static_cast<UCHAR>(lpParams->dwCategory);
    Message.dwLength += kCategoryItemBytes;
  }
  FinishCcp(&Message);
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  const NTSTATUS dwStatus =
      dwQueueE1Payload(lpMainExt, dwSlot, lpTrunk->dwControlAddress, Message.abBytes, Message.dwLength);
  if (NT_SUCCESS(dwStatus)) {
    lpLine->dwCrn = dwCrn;
    ReportLineBitsClear(&lpLine->Status, LINE_STATUS_RELEASE);
    lpLine->Status.bReleaseCause = 0;
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwStatus;
}

}  // namespace

NTSTATUS dwE1SetHook(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwHook, ULONG dwCause) {
  if (lpMainExt->Boards[dwSlot].Lines[dwLine].dwOwnRealLine != 0) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (dwHook != 0) {
    return dwOffHook(lpMainExt, dwSlot, dwLine);
  }
  return dwOnHook(lpMainExt, dwSlot, dwLine, dwCause);
}

NTSTATUS dwE1Dial(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1DialParams* lpParams) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  const ULONG dwState = lpLine->dwE1CallState;
  // Dialling needs no off hook first: an idle line is prepared here, without dial tone. If
  // dwSendSetup then rejects the number, the line is already in dialling and stays there until
  // another dial or an on hook.
  if (dwState != E1_STATE_DIALLING && dwState != E1_STATE_ACCEPTED) {
    if (dwState != E1_STATE_IDLE) {
      ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
      return STATUS_DEVICE_BUSY;
    }
    PrepareOutgoingCall(lpMainExt, dwSlot, dwLine, FALSE);
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  // The lock is released first because both senders take it themselves. The state sampled above
  // picks the message: accepted sends more digits, while idle and dialling start a call.
  return dwState == E1_STATE_ACCEPTED ? dwSendOverlapDigits(lpMainExt, dwSlot, dwLine, lpParams)
                                      : dwSendSetup(lpMainExt, dwSlot, dwLine, lpParams);
}
