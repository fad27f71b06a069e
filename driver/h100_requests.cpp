// IOCTL_H100_SET_BOARD_MODE, IOCTL_H100_SET_COMMUTATION, IOCTL_H100_SET_LINE_PROPERTIES and
// IOCTL_H100_SET_INT_PARAMS.
#include <quill/h100_records.h>

#include "board_checks.h"
#include "command_queue.h"
#include "h100_bus.h"
#include "icos_resource.h"
#include "line_links.h"
#include "line_request_base.h"
#include "monitor_log.h"
#include "switch_locks.h"

namespace {

// Serves four H.100 requests, which reach the bus in two ways. Commutation gives an ordinary line
// a bus pair (stream and time slot) through a borrowed interface line: allocate it, record the
// link, send the link command, then store the pair in the line. Line properties instead queue a
// two-word command for a line that is itself of the H.100 kind. The commutation pairs are kept in
// dwH100Src* and dwH100Dst*, the others in dwH100Rx* and dwH100Tx*; QUILLMX_NO_LINE marks a
// direction as free. The handlers copy the request record first, and release the board or line
// they took before returning.
constexpr ULONG kLinkOpcode = 0x8A;

// Both halves must match, since the same time slot number exists on different streams.
BOOLEAN blSamePair(ULONG dwStream, ULONG dwSlot, ULONG dwPairStream, ULONG dwPairSlot) {
  return dwStream == dwPairStream && dwSlot == dwPairSlot;
}

// Derives the flag from the two directions, so call it after clearing a pair. With receive dropped
// but dwH100DstLine still 5, the flag stays 1 and dwDisconnect can still find the send side.
void UpdateStreamLinkFlag(TLine* lpLine) {
  lpLine->dwH100StreamLink = lpLine->dwH100SrcLine != QUILLMX_NO_LINE || lpLine->dwH100DstLine != QUILLMX_NO_LINE;
}

// Receive: the line listens to (stream, slot) through an interface line.
NTSTATUS dwConnectReceive(TLineRequest* lpRequest, const TH100CommutationParams& Params) {
  TMainExt* lpMainExt = lpRequest->lpMainExt;
  const ULONG dwSlot = lpRequest->dwSlot, dwLine = lpRequest->dwLine;
  TLine* lpLine = lpRequest->lpLine;
  // A line can listen to one source only, whether that is another line or the bus. The test comes
  // before anything is changed, so this return has nothing to undo.
  if (lpLine->dwSrcLinkLine != QUILLMX_NO_LINE || lpLine->dwH100SrcLinkLine != QUILLMX_NO_LINE) {
    LogPrintf("DEBUG>'dwIoctlH100SetCommutation'.( lpLine->dwSrcLinkLine!= _UNAVIALABLE_HANDLE_)||( "
              "lpLine->dwH100SrcLinkLine!= _UNAVIALABLE_HANDLE_)");
    return STATUS_DEVICE_BUSY;
  }
  // Comes after the busy test, so a request refused there leaves the line's voice alone.
  StopVoiceForLink(lpMainExt, dwSlot, dwLine);
  // From here on the interface line is held, and each failure return below has to free it.
  const ULONG dwInterface = dwAllocH100InterfaceLine(lpRequest->lpBoard, dwLine);
  if (dwInterface == QUILLMX_NO_LINE) {
    LogPrintf("ERROR>'dwIoctlH100SetCommutation'.'dwAllocH100InterfaceLine' return error, dwHandle=%d, dwLine=%d",
              dwSlot, dwLine);
    return STATUS_NO_MORE_ENTRIES;
  }
  NTSTATUS dwStatus =
      dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwInterface, Params.dwStream, Params.dwTimeSlot, H100_LINK_RECEIVE);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'dwIoctlH100SetCommutation'.'dwLinkH100Line' return error, dwHandle=%d, dwLine=%d", dwSlot,
              dwLine);
    FreeH100InterfaceLine(lpRequest->lpBoard, dwLine, dwInterface);
    return dwStatus;
  }
  // The second endpoint is the one that listens: here the line takes its signal from the interface
  // line. dwConnectSend passes the two the other way round.
  dwStatus = dwSendLinkCommand(lpMainExt, dwSlot, dwInterface, dwLine);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'dwIoctlH100SetCommutation'.'dwSendLinkCommand' return error, dwHandle=%d, dwLine=%d", dwSlot,
              dwLine);
    // Undo runs in reverse order, with the same interface, stream and slot as the link call, and
    // frees the interface line last.
    dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwInterface, Params.dwStream, Params.dwTimeSlot, H100_UNLINK_RECEIVE);
    FreeH100InterfaceLine(lpRequest->lpBoard, dwLine, dwInterface);
    return dwStatus;
  }
  lpLine->dwLinkRecordOption = Params.dwOption;
  // A failure here is only logged. The bus link is already up, so the request still succeeds.
  if (!NT_SUCCESS(dwRelinkRecordingLine(lpMainExt, dwSlot, dwLine))) {
    LogPrintf("ERROR>'dwIoctlH100SetCommutation'.'dwRelinkIntToVoiceResource' return error, dwHandle=%d, dwLine=%d",
              dwSlot, dwLine);
  }
  // Stored only once the command has gone through. dwDisconnect compares the caller's pair with
  // these fields, and DropReceive passes them to the unlink call.
  lpLine->dwH100SrcLine = Params.dwStream;
  lpLine->dwH100SrcTs = Params.dwTimeSlot;
  lpLine->dwH100StreamLink = 1;
  return STATUS_SUCCESS;
}

// Send: the line's signal goes out on (stream, slot) through an interface line.
NTSTATUS dwConnectSend(TLineRequest* lpRequest, const TH100CommutationParams& Params) {
  TMainExt* lpMainExt = lpRequest->lpMainExt;
  const ULONG dwSlot = lpRequest->dwSlot, dwLine = lpRequest->dwLine;
  // A line sends on one bus slot: a second send would move its interface line and leave
  // the first slot linked.
  if (lpRequest->lpLine->dwH100DstLinkLine != QUILLMX_NO_LINE) {
    return STATUS_DEVICE_BUSY;
  }
  const ULONG dwInterface = dwAllocH100InterfaceLine(lpRequest->lpBoard, dwLine);
  if (dwInterface == QUILLMX_NO_LINE) {
    LogPrintf("ERROR> dwAllocH100InterfaceLine return error, dwHandle=%d, dwLine=%d", dwSlot, dwLine);
    return STATUS_NO_MORE_ENTRIES;
  }
  NTSTATUS dwStatus =
      dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwInterface, Params.dwStream, Params.dwTimeSlot, H100_LINK_SEND);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR> dwLinkH100Line return error, dwHandle=%d, dwLine=%d", dwSlot, dwLine);
    FreeH100InterfaceLine(lpRequest->lpBoard, dwLine, dwInterface);
    return dwStatus;
  }
  dwStatus = dwSendLinkCommand(lpMainExt, dwSlot, dwLine, dwInterface);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR> dwSendLinkCommand return error, dwHandle=%d, dwLine=%d", dwSlot, dwLine);
    dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwInterface, Params.dwStream, Params.dwTimeSlot, H100_UNLINK_SEND);
    FreeH100InterfaceLine(lpRequest->lpBoard, dwLine, dwInterface);
    return dwStatus;
  }
  lpRequest->lpLine->dwH100DstLine = Params.dwStream;
  lpRequest->lpLine->dwH100DstTs = Params.dwTimeSlot;
  lpRequest->lpLine->dwH100StreamLink = 1;
  return STATUS_SUCCESS;
}

// Needs an existing receive link, which the callers check. The status of each step is ignored, so
// the teardown runs to its end and the line's fields are cleared even if the board refuses the
// command.
void DropReceive(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  // Kept in a local because the interface line is still needed for the free call after the unlink.
  const ULONG dwInterface = lpLine->dwH100SrcLinkLine;
  // With no source endpoint given, the line stops listening.
  dwSendLinkCommand(lpMainExt, dwSlot, LINK_ENDPOINT_NONE, dwLine);
  dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwInterface, lpLine->dwH100SrcLine, lpLine->dwH100SrcTs,
                 H100_UNLINK_RECEIVE);
  FreeH100InterfaceLine(lpBoard, dwLine, dwInterface);
  // Cleared after the unlink call, which still needs the old pair, and before the flag update,
  // which reads the new state.
  lpLine->dwH100SrcLine = QUILLMX_NO_LINE;
  lpLine->dwH100SrcTs = QUILLMX_NO_LINE;
  UpdateStreamLinkFlag(lpLine);
}

// Mirror of DropReceive for the outgoing side, with the same rules on order and ignored results.
void DropSend(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  const ULONG dwInterface = lpLine->dwH100DstLinkLine;
  // For send the interface line is the listener, so it is the endpoint to detach, not the line
  // itself.
  dwSendLinkCommand(lpMainExt, dwSlot, LINK_ENDPOINT_NONE, dwInterface);
  dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwInterface, lpLine->dwH100DstLine, lpLine->dwH100DstTs,
                 H100_UNLINK_SEND);
  FreeH100InterfaceLine(lpBoard, dwLine, dwInterface);
  lpLine->dwH100DstLine = QUILLMX_NO_LINE;
  lpLine->dwH100DstTs = QUILLMX_NO_LINE;
  UpdateStreamLinkFlag(lpLine);
}

// The caller must name the pair that is really connected. If the line receives from stream 3, slot
// 20, a request for stream 3, slot 21 is refused and the link stays. A non-zero dwDirection means
// receive, zero means send.
NTSTATUS dwDisconnect(TLineRequest* lpRequest, const TH100CommutationParams& Params) {
  TLine* lpLine = lpRequest->lpLine;
  if (lpLine->dwH100StreamLink == 0) {
    LogPrintf("ERROR> H100 direct not found. Line=%d", lpRequest->dwLine);
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (Params.dwDirection != 0) {
    if (!blSamePair(Params.dwStream, Params.dwTimeSlot, lpLine->dwH100SrcLine, lpLine->dwH100SrcTs)) {
      LogPrintf("ERROR> ( lpLine->dwH100SrcLine!= dwH100Line)||( lpLine->dwH100SrcTs!= dwH100Ts)");
      return STATUS_INVALID_PARAMETER;
    }
    DropReceive(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
    return STATUS_SUCCESS;
  }
  if (!blSamePair(Params.dwStream, Params.dwTimeSlot, lpLine->dwH100DstLine, lpLine->dwH100DstTs)) {
    return STATUS_INVALID_PARAMETER;
  }
  DropSend(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
  // The result is not passed on: the send link is already gone, so the disconnect counts as done.
  dwRelinkRecordingLine(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine);
  return STATUS_SUCCESS;
}

// Runs before the board's spin lock is taken and changes nothing. Boards with a non-zero
// dwH100Lines are refused here.
NTSTATUS dwCheckCommutationLine(const TLineRequest* lpRequest) {
  const TBoard* lpBoard = lpRequest->lpBoard;
  if (lpBoard->dwH100Lines != 0) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (!lpBoard->bH100Present) {
    LogPrintf("ERROR>'dwIoctlH100SetCommutation'.H100 bus not found, dwHandle=%d", lpRequest->dwSlot);
    return STATUS_ILLEGAL_FUNCTION;
  }
  // Only lines of the E1TS kind have to pass the connectable test; for other kinds the second half
  // is not evaluated.
  if (lpRequest->lpLine->bKind == LINE_KIND_E1TS && !NT_SUCCESS(dwCheckLineConnectable(lpBoard, lpRequest->dwLine))) {
    LogPrintf("ERROR>'dwIoctlH100SetCommutation'.Line is NOT connected. dwHandle=%d, dwLine=%d", lpRequest->dwSlot,
              lpRequest->dwLine);
    return STATUS_ILLEGAL_FUNCTION;
  }
  return STATUS_SUCCESS;
}

// The bus index of an H.100 line: the H.100 lines are the board's last lines.
ULONG dwH100LineIndex(const TLineRequest* lpRequest) {
  return lpRequest->dwLine + lpRequest->lpBoard->dwH100LineCount - lpRequest->lpBoard->dwMaxLines;
}

// Only queues the command and logs a failure under lpszWhat. The caller updates the line's stored
// pair, and does so only on success.
NTSTATUS dwQueueLineLink(TLineRequest* lpRequest, ULONG dwKind, ULONG dwStream, ULONG dwTimeSlot, PCSTR lpszWhat) {
  // Word 0 holds the opcode in bits 31-24 and the link kind in bits 23-16. Word 1 holds the stream
  // in bits 31-24, the slot in bits 22-16 and the bus index in the low half: stream 3, slot 20,
  // index 2 gives 0x03140002.
  const ULONG adwWords[2] = {kLinkOpcode << 24 | dwKind << 16,
                             ((dwTimeSlot & 127) | (dwStream & 0xFF) << 8) << 16 | (dwH100LineIndex(lpRequest) & 0xFFFF)};
  const NTSTATUS dwStatus = dwQueueLineWords(lpRequest, adwWords, 2);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR> 'dwIoctlH100SetLineProperties'.'dwPutCmdToBoardQueue' return error for '%s', dwHandle=%d, "
              "dwLine=%d",
              lpszWhat, lpRequest->dwSlot, lpRequest->dwLine);
  }
  return dwStatus;
}

// Two lines must not drive the same pair, while any number may listen to it, so only the send side
// is searched. The line itself is skipped, and the loop is bounded by both the board's line count
// and the array size.
BOOLEAN blOtherLineSendsOn(const TLineRequest* lpRequest, ULONG dwStream, ULONG dwTimeSlot) {
  const TBoard* lpBoard = lpRequest->lpBoard;
  for (ULONG i = 0; i < lpBoard->dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    const TLine& Line = lpBoard->Lines[i];
    if (i != lpRequest->dwLine && Line.bKind == LINE_KIND_H100 &&
        blSamePair(dwStream, dwTimeSlot, Line.dwH100TxStream, Line.dwH100TxSlot)) {
      return TRUE;
    }
  }
  return FALSE;
}

NTSTATUS dwSetLineProperties(TLineRequest* lpRequest, const TH100LineProperties& Props) {
  TLine* lpLine = lpRequest->lpLine;
  const BOOLEAN blReceive = Props.dwDirection != 0;
  // References to the chosen direction's fields let the code below serve receive and send alike;
  // writing through them changes the line.
  ULONG& dwStream = blReceive ? lpLine->dwH100RxStream : lpLine->dwH100TxStream;
  ULONG& dwTimeSlot = blReceive ? lpLine->dwH100RxSlot : lpLine->dwH100TxSlot;
  if (Props.dwConnect == 0) {
    if (dwStream == QUILLMX_NO_LINE) {
      return STATUS_ILLEGAL_FUNCTION;
    }
    // Unlinks the stored pair, not the one in the request. That is why the request's stream and
    // slot are not range-checked on a disconnect.
    const NTSTATUS dwStatus =
        dwQueueLineLink(lpRequest, blReceive ? H100_UNLINK_RECEIVE : H100_UNLINK_SEND, dwStream, dwTimeSlot,
                        blReceive ? "Unlink receive from H100" : "Unlink send to H100");
    if (NT_SUCCESS(dwStatus)) {
      dwStream = QUILLMX_NO_LINE;
      dwTimeSlot = QUILLMX_NO_LINE;
    }
    return dwStatus;
  }
  // A connected direction is not moved to another pair; it has to be disconnected first.
  if (dwStream != QUILLMX_NO_LINE) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (!blReceive && blOtherLineSendsOn(lpRequest, Props.dwStream, Props.dwTimeSlot)) {
    return STATUS_DEVICE_BUSY;
  }
  const NTSTATUS dwStatus = dwQueueLineLink(lpRequest, blReceive ? H100_LINK_RECEIVE : H100_LINK_SEND, Props.dwStream,
                                            Props.dwTimeSlot, blReceive ? "receive from H100" : "send to H100");
  // The pair is stored only when the command was queued, so a failed connect leaves the direction
  // free.
  if (NT_SUCCESS(dwStatus)) {
    dwStream = Props.dwStream;
    dwTimeSlot = Props.dwTimeSlot;
  }
  return dwStatus;
}

// Bit i of the mask selects value i, and unselected values keep what was stored before. Mask 0x5
// changes the echo canceller and the tone detector only.
void StoreIntParams(TLine* lpLine, const TH100IntParams& Params) {
  const ULONG adwValues[4] = {Params.dwEchoCanceller, Params.dwDtmfDetector, Params.dwToneDetector, Params.dwLevelMode};
  for (ULONG i = 0; i < 4; ++i) {
    if ((Params.dwMask & (1u << i)) != 0) {
      lpLine->adwH100IntParams[i] = adwValues[i];
    }
  }
  // Built from the merged stored values, not from the request, so a parameter left out of the mask
  // keeps its effect. The echo canceller and level mode shrink to 0 or 1; the DTMF value keeps its
  // low byte.
  lpLine->Params.dwEchoCanceller = lpLine->adwH100IntParams[0] != 0 ? 1 : 0;
  lpLine->Params.dwDtmfDetector = lpLine->adwH100IntParams[1] & 0xFF;
  lpLine->Params.dwLevelMode = lpLine->adwH100IntParams[3] != 0 ? 1 : 0;
}

}  // namespace

// Takes no lock itself, whereas dwIoctlH100SetCommutation reaches the same drop functions under
// TBoardSpinGuard. A line without links passes through untouched.
void DropH100StreamLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLine& Line = lpMainExt->Boards[dwSlot].Lines[dwLine];
  // Both fields are needed: the pair for the unlink call, the interface line for the command and
  // the free call.
  if (Line.dwH100DstLine != QUILLMX_NO_LINE && Line.dwH100DstLinkLine != QUILLMX_NO_LINE) {
    DropSend(lpMainExt, dwSlot, dwLine);
  }
  if (Line.dwH100SrcLine != QUILLMX_NO_LINE && Line.dwH100SrcLinkLine != QUILLMX_NO_LINE) {
    DropReceive(lpMainExt, dwSlot, dwLine);
  }
}

NTSTATUS dwIoctlH100SetBoardMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TH100BoardModeParams Params = ReadRequestRecord<TH100BoardModeParams>(lpRequest);
  TBoard* lpBoard;
  // On failure there is no board to unlock, hence the direct return; later outcomes go through the
  // single unlock at the end.
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, Params.dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (!lpBoard->bH100Present) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else {
    lpBoard->bH100Master = Params.dwMaster > 0 ? 1 : 0;
    dwStatus = dwSetH100BoardMode(lpMainExt, Params.dwBoardHandle,
                                  Params.dwMaster > 0 ? H100_MODE_MASTER : H100_MODE_SLAVE);
    // The terminator is touched only after the mode change succeeded, so the status returned is
    // that of the first step that failed.
    if (NT_SUCCESS(dwStatus)) {
      dwStatus = dwSetH100Terminator(lpMainExt, Params.dwBoardHandle, Params.dwTerminator != 0);
    }
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

NTSTATUS dwIoctlH100SetCommutation(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TH100CommutationParams Params = ReadRequestRecord<TH100CommutationParams>(lpRequest);
  // A connect names the bus slot the command carries: one outside the bus would reach another.
  if (Params.dwConnect != 0 && (Params.dwStream >= H100_STREAM_COUNT || Params.dwTimeSlot >= H100_TIME_SLOT_COUNT)) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckCommutationLine(&Request);
  if (NT_SUCCESS(dwStatus)) {
    TBoardSpinGuard Lock(lpMainExt, Request.dwSlot);
    if (Params.dwConnect == 0) {
      dwStatus = dwDisconnect(&Request, Params);
    } else {
      dwStatus = Params.dwDirection != 0 ? dwConnectReceive(&Request, Params) : dwConnectSend(&Request, Params);
    }
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlH100SetLineProperties(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TH100LineProperties Props = ReadRequestRecord<TH100LineProperties>(lpRequest);
  // Checked before the line is taken, so this return needs no EndLineRequest. Only a connect uses
  // the request's pair.
  if (Props.dwConnect != 0 && (Props.dwStream >= H100_STREAM_COUNT || Props.dwTimeSlot >= H100_TIME_SLOT_COUNT)) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineKind(&Request, LINE_KIND_BIT(LINE_KIND_H100));
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwSetLineProperties(&Request, Props);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlH100SetIntParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TH100IntParams Params = ReadRequestRecord<TH100IntParams>(lpRequest);
  // An empty mask selects nothing to change and is refused before the line is taken.
  if (Params.dwMask == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckLineKind(&Request, LINE_KIND_BIT(LINE_KIND_H100));
  if (NT_SUCCESS(dwStatus)) {
    StoreIntParams(Request.lpLine, Params);
    const ULONG* lpdwValues = Request.lpLine->adwH100IntParams;
    // Looks at all four stored values, not just those in this request. Switching off the DTMF
    // detector while the echo canceller is on still asks for the resource; it is given up once all
    // four are zero.
    const BOOLEAN blAny = lpdwValues[0] != 0 || lpdwValues[1] != 0 || lpdwValues[2] != 0 || lpdwValues[3] != 0;
    dwStatus = dwSetLineIcosResource(lpMainExt, Request.dwSlot, Request.dwLine, blAny);
  }
  EndLineRequest(&Request);
  return dwStatus;
}
