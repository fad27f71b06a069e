// IOCTL_LINK_LINES, IOCTL_SET_COMMUTATION and IOCTL_SET_SIMPLEX_LINK.
#include <quill/switching_records.h>

#include "board_checks.h"
#include "command_queue.h"
#include "h100_bus.h"
#include "icos_resource.h"
#include "line_links.h"
#include "line_request_base.h"
#include "switch_locks.h"

namespace {

// Covers both monitor kinds. The simplex request refuses either of them outright, while
// dwCheckOnBoardLink lets its caller choose whether LINE_KIND_ISDNM is refused too.
BOOLEAN blIsMonitorLine(const TLine* lpLine) {
  return lpLine->bKind == LINE_KIND_E1MON || lpLine->bKind == LINE_KIND_ISDNM;
}

// The source is tested first and the destination only when the source passes, so the returned
// status belongs to the first line that fails.
NTSTATUS dwCheckBothConnectable(const TBoard* lpBoard, ULONG dwSrcLine, const TBoard* lpDstBoard, ULONG dwDstLine) {
  const NTSTATUS dwStatus = dwCheckLineConnectable(lpBoard, dwSrcLine);
  return NT_SUCCESS(dwStatus) ? dwCheckLineConnectable(lpDstBoard, dwDstLine) : dwStatus;
}

// The link on one board with the destination's option, under the board's spin lock; a
// refused change leaves the destination the option it had.
NTSTATUS dwLinkOnBoardWithOption(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn, ULONG dwSrcLine, ULONG dwDstLine,
                                 ULONG dwOption) {
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  TLine* lpDst = &lpMainExt->Boards[dwSlot].Lines[dwDstLine];
  const ULONG dwFormer = lpDst->dwLinkRecordOption;
  lpDst->dwLinkRecordOption = dwOption;
  const NTSTATUS dwStatus = dwLinkLinesOnBoard(lpMainExt, dwSlot, blOn, dwSrcLine, dwDstLine);
  if (!NT_SUCCESS(dwStatus)) {
    lpDst->dwLinkRecordOption = dwFormer;
  }
  return dwStatus;
}

// The checks of a link between two lines of one board after the source's lock: the
// destination exists, is not locked and is another line, and both lines may be linked.
NTSTATUS dwCheckOnBoardLink(TLineRequest* lpRequest, ULONG dwDstLine, BOOLEAN blRefuseIsdnm) {
  NTSTATUS dwStatus = dwCheckLineNotLocked(lpRequest->lpBoard, dwDstLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (dwDstLine == lpRequest->dwLine) {
    return STATUS_INVALID_PARAMETER;
  }
  TLine* lpDst = &lpRequest->lpBoard->Lines[dwDstLine];
  const auto blRefused = [blRefuseIsdnm](const TLine* lpLine) {
    return blRefuseIsdnm ? blIsMonitorLine(lpLine) : lpLine->bKind == LINE_KIND_E1MON;
  };
  if (blRefused(lpRequest->lpLine) || blRefused(lpDst)) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  // The DPC changes the lines' states under the board's spin lock.
  TBoardSpinGuard Lock(lpRequest->lpMainExt, lpRequest->dwSlot);
  return dwCheckBothConnectable(lpRequest->lpBoard, lpRequest->dwLine, lpRequest->lpBoard, dwDstLine);
}

// Undoes the links a cross-board link made before it failed.
void UndoCrossBoardLink(TMainExt* lpMainExt, ULONG dwSrcSlot, ULONG dwSrcLine, ULONG dwSendLine, ULONG dwDstSlot,
                        ULONG dwDstLine, ULONG dwReceiveLine) {
  TBoard* lpSrcBoard = &lpMainExt->Boards[dwSrcSlot];
  const ULONG dwIndex = dwSendLine - lpSrcBoard->dwMaxLines;
  // dwReceiveLine is set only once the destination's bus link exists. QUILLMX_NO_LINE means the
  // receiving side has nothing left to undo.
  if (dwReceiveLine != QUILLMX_NO_LINE) {
    dwLinkH100Line(lpMainExt, dwDstSlot, dwDstLine, dwReceiveLine, dwSrcSlot, dwIndex, H100_UNLINK_RECEIVE);
    dwSendLinkCommand(lpMainExt, dwDstSlot, LINK_ENDPOINT_NONE, dwDstLine);
    FreeH100InterfaceLine(&lpMainExt->Boards[dwDstSlot], dwDstLine, dwReceiveLine);
  }
  // The sending side exists whenever this function is called, so it is taken down unconditionally.
  // The interface line goes back to its pool last, after the bus and the switch have let go of it.
  dwLinkH100Line(lpMainExt, dwSrcSlot, dwSrcLine, dwSendLine, dwSrcSlot, dwIndex, H100_UNLINK_SEND);
  dwSendLinkCommand(lpMainExt, dwSrcSlot, LINK_ENDPOINT_NONE, dwSendLine);
  FreeH100InterfaceLine(lpSrcBoard, dwSrcLine, dwSendLine);
}

// The destination's side of a cross-board link: a receiving interface line listens to the
// source board's time slot and feeds the destination.
NTSTATUS dwReceiveCrossBoardLink(TMainExt* lpMainExt, ULONG dwSrcSlot, ULONG dwIndex, ULONG dwDstSlot,
                                 ULONG dwDstLine, PULONG lpdwReceiveLine) {
  TBoard* lpDstBoard = &lpMainExt->Boards[dwDstSlot];
  // A line has room for one receiving interface line, so a destination that already holds one is
  // refused before anything is allocated or stopped.
  if (lpDstBoard->Lines[dwDstLine].dwH100SrcLinkLine != QUILLMX_NO_LINE) {
    return STATUS_DEVICE_BUSY;
  }
  const ULONG dwReceiveLine = dwAllocH100InterfaceLine(lpDstBoard, dwDstLine);
  if (dwReceiveLine == QUILLMX_NO_LINE) {
    return STATUS_NO_MORE_ENTRIES;
  }
  StopVoiceForLink(lpMainExt, dwDstSlot, dwDstLine);
  NTSTATUS dwStatus =
      dwLinkH100Line(lpMainExt, dwDstSlot, dwDstLine, dwReceiveLine, dwSrcSlot, dwIndex, H100_LINK_RECEIVE);
  if (!NT_SUCCESS(dwStatus)) {
    // The interface line is freed here and lpdwReceiveLine stays unset, so the caller's undo skips
    // the receiving side and does not free the line a second time.
    FreeH100InterfaceLine(lpDstBoard, dwDstLine, dwReceiveLine);
    return dwStatus;
  }
  *lpdwReceiveLine = dwReceiveLine;
  // The receiving line has been handed to the caller by now, so if the switch command below fails,
  // UndoCrossBoardLink takes the bus link down. The ICOS state is read once, before the detach, to
  // decide on the attach as well.
  const BOOLEAN blIcos = blHasIcosResource(&lpDstBoard->Lines[dwDstLine]);
  if (blIcos) {
    dwSetLineIcosResource(lpMainExt, dwDstSlot, dwDstLine, FALSE);
  }
  dwStatus = dwSendLinkCommand(lpMainExt, dwDstSlot, dwReceiveLine, dwDstLine);
  // The resource is attached again even when the switch command failed; the status returned is
  // still that of the command.
  if (blIcos) {
    dwSetLineIcosResource(lpMainExt, dwDstSlot, dwDstLine, TRUE);
  }
  return dwStatus;
}

// The source line sends on its board's time slot (stream = board handle, slot = its
// interface's bus index) and the destination receives it. Both boards' spin locks held.
NTSTATUS dwLinkLinesByH100(TMainExt* lpMainExt, ULONG dwSrcSlot, ULONG dwSrcLine, ULONG dwDstSlot, ULONG dwDstLine) {
  TBoard* lpSrcBoard = &lpMainExt->Boards[dwSrcSlot];
  TLine* lpSrc = &lpSrcBoard->Lines[dwSrcLine];
  TLine* lpDst = &lpMainExt->Boards[dwDstSlot].Lines[dwDstLine];
  // The destination must have no feeder of any sort, neither a line nor a bus stream. The source
  // must not be sending already, so over H.100 a line feeds one destination at a time, unlike on
  // its own board.
  if (lpDst->dwSrcLinkLine != QUILLMX_NO_LINE || lpDst->dwH100StreamLink != 0 ||
      lpSrc->dwH100DstLinkLine != QUILLMX_NO_LINE) {
    return STATUS_DEVICE_BUSY;
  }
  const ULONG dwSendLine = dwAllocH100InterfaceLine(lpSrcBoard, dwSrcLine);
  if (dwSendLine == QUILLMX_NO_LINE) {
    return STATUS_NO_MORE_ENTRIES;
  }
  const ULONG dwIndex = dwSendLine - lpSrcBoard->dwMaxLines;
  // dwSrcSlot is passed twice on purpose: first as the board to program, then as the stream. The
  // destination later names the same stream and index to hear this line.
  NTSTATUS dwStatus = dwLinkH100Line(lpMainExt, dwSrcSlot, dwSrcLine, dwSendLine, dwSrcSlot, dwIndex, H100_LINK_SEND);
  if (!NT_SUCCESS(dwStatus)) {
    FreeH100InterfaceLine(lpSrcBoard, dwSrcLine, dwSendLine);
    return dwStatus;
  }
  // Stays QUILLMX_NO_LINE if the source's switch command fails, which tells the undo that the
  // destination was never touched.
  ULONG dwReceiveLine = QUILLMX_NO_LINE;
  dwStatus = dwSendLinkCommand(lpMainExt, dwSrcSlot, dwSrcLine, dwSendLine);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwReceiveCrossBoardLink(lpMainExt, dwSrcSlot, dwIndex, dwDstSlot, dwDstLine, &dwReceiveLine);
  }
  if (!NT_SUCCESS(dwStatus)) {
    UndoCrossBoardLink(lpMainExt, dwSrcSlot, dwSrcLine, dwSendLine, dwDstSlot, dwDstLine, dwReceiveLine);
    return dwStatus;
  }
  // The link fields are written only after both sides are connected, so the failure path above has
  // no fields to restore.
  lpDst->dwSrcLinkBoard = dwSrcSlot;
  lpDst->dwSrcLinkLine = dwSrcLine;
  lpSrc->dwDstLinkBoard = dwDstSlot;
  lpSrc->dwDstLinkLine = dwDstLine;
  // The relinks must follow the field updates, because dwRecordSource decides from those fields
  // whether a line counts as linked. Their results are ignored, and the link stands even if a
  // recording could not be switched over.
  dwRelinkRecordingLine(lpMainExt, dwDstSlot, dwDstLine);
  dwRelinkRecordingLine(lpMainExt, dwSrcSlot, dwSrcLine);
  return STATUS_SUCCESS;
}

NTSTATUS dwCommuteAcrossBoards(TMainExt* lpMainExt, const TCommutationParams& Params, TBoard* lpSrcBoard,
                               TBoard* lpDstBoard) {
  const ULONG dwSrcSlot = Params.dwSrcBoardHandle, dwDstSlot = Params.dwBoardHandle;
  NTSTATUS dwStatus = dwCheckLineNotLocked(lpDstBoard, Params.dwLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLine* lpSrc = &lpSrcBoard->Lines[Params.dwSrcLine];
  TLine* lpDst = &lpDstBoard->Lines[Params.dwLine];
  // The lines' states and conferences change under their boards' spin locks (the DPC's
  // receipts, other boards' hang-ups): they are checked in the same hold as the change.
  TBoardPairSpinGuard Locks(lpMainExt, dwSrcSlot, dwDstSlot);
  if (!lpSrcBoard->bH100Present || !lpDstBoard->bH100Present || lpSrcBoard->dwH100Lines != 0 ||
      lpDstBoard->dwH100Lines != 0 || lpSrc->bKind == LINE_KIND_E1MON || lpDst->bKind == LINE_KIND_E1MON ||
      lpSrc->dwConference != QUILLMX_NO_LINE || lpDst->dwConference != QUILLMX_NO_LINE) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  dwStatus = dwCheckBothConnectable(lpSrcBoard, Params.dwSrcLine, lpDstBoard, Params.dwLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG dwFormer = lpDst->dwLinkRecordOption;
  lpDst->dwLinkRecordOption = Params.dwOption;
  if (Params.dwOn != 0) {
    dwStatus = dwLinkLinesByH100(lpMainExt, dwSrcSlot, Params.dwSrcLine, dwDstSlot, Params.dwLine);
  } else if (lpDst->dwSrcLinkBoard != dwSrcSlot || lpDst->dwSrcLinkLine != Params.dwSrcLine ||
             lpDst->dwH100StreamLink != 0) {
    dwStatus = STATUS_INVALID_PARAMETER;
  } else {
    dwStatus = dwUnlinkLinesByH100(lpMainExt, dwDstSlot, Params.dwLine);
  }
  if (!NT_SUCCESS(dwStatus)) {
    lpDst->dwLinkRecordOption = dwFormer;
  }
  return dwStatus;
}

NTSTATUS dwCommuteOnBoard(TMainExt* lpMainExt, const TCommutationParams& Params, TLineRequest* lpSrcRequest) {
  const NTSTATUS dwStatus = dwCheckOnBoardLink(lpSrcRequest, Params.dwLine, FALSE);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  return dwLinkOnBoardWithOption(lpMainExt, Params.dwBoardHandle, Params.dwOn != 0, Params.dwSrcLine, Params.dwLine,
                                 Params.dwOption);
}

}  // namespace

NTSTATUS dwIoctlLinkLines(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TLinkLinesParams Params = ReadRequestRecord<TLinkLinesParams>(lpRequest);
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (Params.dwOption > LINK_RECORD_OPTION_MAX) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Source{lpMainExt, Params.dwBoardHandle, Params.dwSrcLine, nullptr, nullptr};
  dwStatus = dwIoctlLockBoardLine(lpMainExt, Params.dwBoardHandle, Params.dwSrcLine, &Source.lpBoard, &Source.lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckOnBoardLink(&Source, Params.dwDstLine, TRUE);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwLinkOnBoardWithOption(lpMainExt, Params.dwBoardHandle, Params.dwOn != 0, Params.dwSrcLine,
                                       Params.dwDstLine, Params.dwOption);
  }
  EndLineRequest(&Source);
  return dwStatus;
}

NTSTATUS dwIoctlSetCommutation(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TCommutationParams Params = ReadRequestRecord<TCommutationParams>(lpRequest);
  if (Params.dwOption > LINK_RECORD_OPTION_MAX) {
    return STATUS_INVALID_PARAMETER;
  }
  const ULONG dwSrcSlot = Params.dwSrcBoardHandle, dwDstSlot = Params.dwBoardHandle;
  if (dwSrcSlot == dwDstSlot) {
    TLineRequest Source{lpMainExt, dwSrcSlot, Params.dwSrcLine, nullptr, nullptr};
    NTSTATUS dwStatus = dwIoctlLockBoardLine(lpMainExt, dwSrcSlot, Params.dwSrcLine, &Source.lpBoard, &Source.lpLine);
    if (NT_SUCCESS(dwStatus)) {
      dwStatus = dwCommuteOnBoard(lpMainExt, Params, &Source);
      EndLineRequest(&Source);
    }
    return dwStatus;
  }
  if (dwSrcSlot >= QUILLMX_MAX_BOARDS || dwDstSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_INVALID_HANDLE;
  }
  TBoardMutexSet Mutexes(lpMainExt, 1u << dwSrcSlot | 1u << dwDstSlot, QUILLMX_MAX_BOARDS);
  NTSTATUS dwStatus = dwCheckBoardHandle(lpMainExt, dwSrcSlot);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwCheckLineNotLocked(&lpMainExt->Boards[dwSrcSlot], Params.dwSrcLine);
  }
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwCheckBoardHandle(lpMainExt, dwDstSlot);
  }
  return NT_SUCCESS(dwStatus)
             ? dwCommuteAcrossBoards(lpMainExt, Params, &lpMainExt->Boards[dwSrcSlot], &lpMainExt->Boards[dwDstSlot])
             : dwStatus;
}

// Sends just the switch command and updates the link fields. Unlike dwLinkLinesOnBoard it does not
// stop voice, detach the ICOS resource or relink a recording.
NTSTATUS dwIoctlSetSimplexLink(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TSimplexLinkParams Params = ReadRequestRecord<TSimplexLinkParams>(lpRequest);
  TLineRequest Source{lpMainExt, Params.dwBoardHandle, Params.dwSrcLine, nullptr, nullptr};
  NTSTATUS dwStatus =
      dwIoctlLockBoardLine(lpMainExt, Params.dwBoardHandle, Params.dwSrcLine, &Source.lpBoard, &Source.lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineNotLocked(Source.lpBoard, Params.dwDstLine);
  // A null lpDst stands for a failed check, so both branches below are skipped and that status is
  // returned.
  TLine* lpDst = NT_SUCCESS(dwStatus) ? &Source.lpBoard->Lines[Params.dwDstLine] : nullptr;
  if (lpDst != nullptr && (blIsMonitorLine(Source.lpLine) || blIsMonitorLine(lpDst))) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if (lpDst != nullptr) {
    // The link goes through the translating queue like every other: an E1 time slot's
    // logical number is not its line on the SWITCH, and untranslated it would link another.
    TBoardSpinGuard Lock(lpMainExt, Params.dwBoardHandle);
    const ULONG dwFeeder = lpDst->dwSrcLinkLine;
    if (Params.dwOn != 0) {
      // Repeating a link from the same source is accepted and sends the command again; a different
      // feeder gives STATUS_DEVICE_BUSY.
      dwStatus = dwFeeder != QUILLMX_NO_LINE && dwFeeder != Params.dwSrcLine
                     ? STATUS_DEVICE_BUSY
                     : dwSendLinkCommand(lpMainExt, Params.dwBoardHandle, Params.dwSrcLine, Params.dwDstLine);
    } else {
      dwStatus = dwFeeder == QUILLMX_NO_LINE         ? STATUS_ILLEGAL_FUNCTION
                 : dwFeeder != Params.dwSrcLine      ? STATUS_INVALID_PARAMETER
                                                     : dwSendLinkCommand(lpMainExt, Params.dwBoardHandle,
                                                                         LINK_ENDPOINT_NONE, Params.dwDstLine);
    }
    // The fields follow the command: if it could not be queued they keep describing the earlier
    // state.
    if (NT_SUCCESS(dwStatus)) {
      lpDst->dwSrcLinkLine = Params.dwOn != 0 ? Params.dwSrcLine : QUILLMX_NO_LINE;
      // QUILLMX_NO_LINE as the board marks a link within one board, whether the link is being made
      // or removed.
      lpDst->dwSrcLinkBoard = QUILLMX_NO_LINE;
      Source.lpLine->dwDstLinkLine = Params.dwOn != 0 ? Params.dwDstLine : QUILLMX_NO_LINE;
      Source.lpLine->dwDstLinkBoard = QUILLMX_NO_LINE;
    }
  }
  EndLineRequest(&Source);
  return dwStatus;
}
