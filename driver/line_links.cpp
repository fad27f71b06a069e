#include "line_links.h"

#include "command_queue.h"
#include "h100_bus.h"
#include "icos_resource.h"
#include "line_params.h"
#include "switch_locks.h"
#include "voice_engine.h"

#include <quill/command_word.h>

namespace {

constexpr ULONG kLinkCommand = 0xCA000003;
constexpr ULONG kRecordGainOpcode = 0xB3;

// A dwVoiceResource at or above QUILLMX_VOICE_RESOURCES means that the line holds none.
BOOLEAN blHasVoiceResource(const TLine* lpLine) { return lpLine->dwVoiceResource < QUILLMX_VOICE_RESOURCES; }

BOOLEAN blIsOpenSlot(const TMainExt* lpMainExt, ULONG dwSlot) {
  // The range test comes first so that a slot outside the table is never used as an index. The
  // acquire load keeps later reads of the board from being moved ahead of the handle check.
  return dwSlot < QUILLMX_MAX_BOARDS &&
         __atomic_load_n(&lpMainExt->Boards[dwSlot].dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE;
}

// The line's feeder on its own board; null when it has none there.
TLine* lpGetOnBoardFeeder(TBoard* lpBoard, const TLine* lpLine) {
  // With a feeder board set, dwSrcLinkLine counts lines on that other board, and looking it up
  // here would give an unrelated line.
  return lpLine->dwSrcLinkBoard == QUILLMX_NO_LINE ? lpGetBoardLine(lpBoard, lpLine->dwSrcLinkLine) : nullptr;
}

// What the line records: its ICOS output when linked, its conference's mix, or itself.
ULONG dwRecordSource(const TBoard* lpBoard, ULONG dwLine) {
  const TLine& Line = lpBoard->Lines[dwLine];
  if (Line.dwLinkRecordOption == 0) {
    return dwLine;
  }
  // A link in either direction counts, so making or removing one can change the recording source
  // of both ends.
  const BOOLEAN blLinked = Line.dwSrcLinkLine != QUILLMX_NO_LINE || Line.dwDstLinkLine != QUILLMX_NO_LINE ||
                           (lpBoard->bH100Present && Line.dwH100SrcLinkLine != QUILLMX_NO_LINE);
  if (blLinked && blHasIcosResource(&Line)) {
    return dwLine | LINK_ENDPOINT_ICOS;
  }
  if (Line.dwConference < TSP_CONFERENCES) {
    return Line.dwConference | LINK_ENDPOINT_CONFERENCE;
  }
  return dwLine;
}

void ResendRecordGain(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLine& Line = lpMainExt->Boards[dwSlot].Lines[dwLine];
  // A line that is not recording, or has no voice resource, gets no command.
  if (blHasVoiceResource(&Line) && blRecordsVoice(Line.dwCurRecMode)) {
    const ULONG dwWord = LINE_COMMAND(kRecordGainOpcode, Line.Params.dwRecordGain, dwLine);
    dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, &dwWord, 1);
  }
}

// {source, destination} with the destination's ICOS resource detached around it, so that
// it is attached again with the mask of the new link.
NTSTATUS dwSwitchIntoLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwSource, ULONG dwDstLine) {
  // Read before the detach, so that the same answer decides on the attach. The resource comes back
  // even if the switch command failed.
  const BOOLEAN blIcos = blHasIcosResource(&lpMainExt->Boards[dwSlot].Lines[dwDstLine]);
  if (blIcos) {
    dwSetLineIcosResource(lpMainExt, dwSlot, dwDstLine, FALSE);
  }
  const NTSTATUS dwStatus = dwSendLinkCommand(lpMainExt, dwSlot, dwSource, dwDstLine);
  if (blIcos) {
    dwSetLineIcosResource(lpMainExt, dwSlot, dwDstLine, TRUE);
  }
  return dwStatus;
}

}  // namespace

NTSTATUS dwSendLinkCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwSource, ULONG dwDestination) {
  const ULONG adwWords[4] = {kLinkCommand, 0, dwSource, dwDestination};
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwDestination & 0x3FFF, adwWords, 4);
}

NTSTATUS dwLinkIntToVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn) {
  const TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // No voice resource means there is nothing to connect, which counts as success, so callers need
  // not test for it.
  if (!blHasVoiceResource(&lpBoard->Lines[dwLine])) {
    return STATUS_SUCCESS;
  }
  const ULONG dwSource = blOn ? dwRecordSource(lpBoard, dwLine) : LINK_ENDPOINT_NONE;
  return dwSendLinkCommand(lpMainExt, dwSlot, dwSource, dwLine | LINK_ENDPOINT_VOICE);
}

NTSTATUS dwLinkVoiceResourceToLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn) {
  if (!blHasVoiceResource(&lpMainExt->Boards[dwSlot].Lines[dwLine])) {
    return STATUS_SUCCESS;
  }
  // The opposite direction to dwLinkIntToVoiceResource: here the voice resource is the source and
  // the line's own input the destination.
  return dwSendLinkCommand(lpMainExt, dwSlot, blOn ? dwLine | LINK_ENDPOINT_VOICE : LINK_ENDPOINT_NONE, dwLine);
}

NTSTATUS dwRelinkIntToVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const NTSTATUS dwStatus = dwLinkIntToVoiceResource(lpMainExt, dwSlot, dwLine, FALSE);
  // If the disconnect cannot be queued, the connect is not tried and the first failure is
  // returned.
  return NT_SUCCESS(dwStatus) ? dwLinkIntToVoiceResource(lpMainExt, dwSlot, dwLine, TRUE) : dwStatus;
}

NTSTATUS dwRelinkRecordingLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLine& Line = lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (!blRecordsVoice(Line.dwCurRecMode) || !blHasIcosResource(&Line)) {
    return STATUS_SUCCESS;
  }
  return dwRelinkIntToVoiceResource(lpMainExt, dwSlot, dwLine);
}

void StopVoiceForLink(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  // A reference, not a copy, so the test after StopLinePlay sees the record mode as the stops have
  // left it. A recording other than fax goes on and keeps its voice resource.
  const TLine& Line = lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (Line.dwCurRecMode == RECORD_MODE_FAX_RECEIVE || Line.dwCurRecMode == RECORD_MODE_FAX_TRANSMIT) {
    StopLineRecord(lpMainExt, dwSlot, dwLine);
  }
  if (Line.dwPlayMode != 0) {
    StopLinePlay(lpMainExt, dwSlot, dwLine);
    if (Line.dwCurRecMode == RECORD_MODE_NONE) {
      FreeLineVoiceResource(lpMainExt, dwSlot, dwLine);
    }
  }
}

NTSTATUS dwLinkLinesOnBoard(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn, ULONG dwSrcLine, ULONG dwDstLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpSrc = &lpBoard->Lines[dwSrcLine];
  TLine* lpDst = &lpBoard->Lines[dwDstLine];
  if (!blOn) {
    // The two refusals differ: a destination without any feeder is an illegal function, one fed by
    // another line or from another board an invalid parameter.
    if (lpDst->dwSrcLinkLine == QUILLMX_NO_LINE) {
      return STATUS_ILLEGAL_FUNCTION;
    }
    if (lpDst->dwSrcLinkLine != dwSrcLine || lpDst->dwSrcLinkBoard != QUILLMX_NO_LINE) {
      return STATUS_INVALID_PARAMETER;
    }
    return dwUnlinkLinesOnBoard(lpMainExt, dwSlot, dwDstLine);
  }
  // The same on-board source may be linked again and the switch command is then sent anew. A
  // feeder on another board is refused even if its line number happens to match.
  if ((lpDst->dwSrcLinkLine != QUILLMX_NO_LINE &&
       (lpDst->dwSrcLinkLine != dwSrcLine || lpDst->dwSrcLinkBoard != QUILLMX_NO_LINE)) ||
      lpSrc->dwConference != QUILLMX_NO_LINE || lpDst->dwConference != QUILLMX_NO_LINE) {
    return STATUS_DEVICE_BUSY;
  }
  {
    TBoardSpinGuard Lock(lpMainExt, dwSlot);
    StopVoiceForLink(lpMainExt, dwSlot, dwDstLine);
    // On failure the link fields stay as they were, but voice stopped just above is not started
    // again.
    const NTSTATUS dwStatus = dwSwitchIntoLine(lpMainExt, dwSlot, dwSrcLine, dwDstLine);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    lpDst->dwSrcLinkLine = dwSrcLine;
    lpDst->dwSrcLinkBoard = QUILLMX_NO_LINE;
    lpSrc->dwDstLinkLine = dwDstLine;
    lpSrc->dwDstLinkBoard = QUILLMX_NO_LINE;
  }
  dwRelinkRecordingLine(lpMainExt, dwSlot, dwDstLine);
  dwRelinkRecordingLine(lpMainExt, dwSlot, dwSrcLine);
  return STATUS_SUCCESS;
}

NTSTATUS dwUnlinkLinesOnBoard(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwDstLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpDst = &lpBoard->Lines[dwDstLine];
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  // The feeder has to be found before dwSrcLinkLine is cleared, since that field is the way to it.
  TLine* lpFeeder = lpGetOnBoardFeeder(lpBoard, lpDst);
  const NTSTATUS dwStatus = dwSwitchIntoLine(lpMainExt, dwSlot, LINK_ENDPOINT_NONE, dwDstLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  lpDst->dwSrcLinkLine = QUILLMX_NO_LINE;
  if (lpFeeder != nullptr && lpFeeder->dwDstLinkLine == dwDstLine && lpFeeder->dwDstLinkBoard == QUILLMX_NO_LINE) {
    lpFeeder->dwDstLinkLine = QUILLMX_NO_LINE;
  }
  dwRelinkRecordingLine(lpMainExt, dwSlot, dwDstLine);
  if (lpFeeder != nullptr) {
    dwRelinkRecordingLine(lpMainExt, dwSlot, lpFeeder->dwNumber);
  }
  ResendRecordGain(lpMainExt, dwSlot, dwDstLine);
  return STATUS_SUCCESS;
}

// Results of the bus and switch calls are not checked: the teardown runs to its end, clears the
// fields and returns STATUS_SUCCESS.
NTSTATUS dwUnlinkLinesByH100(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  const ULONG dwSrcSlot = lpLine->dwSrcLinkBoard;
  const ULONG dwReceiveLine = lpLine->dwH100SrcLinkLine;
  // The source board may have been closed since the link was made. Then only this line's side is
  // taken down.
  TBoard* lpSrcBoard = blIsOpenSlot(lpMainExt, dwSrcSlot) ? &lpMainExt->Boards[dwSrcSlot] : nullptr;
  TLine* lpFeeder = lpSrcBoard != nullptr ? lpGetBoardLine(lpSrcBoard, lpLine->dwSrcLinkLine) : nullptr;
  if (lpFeeder != nullptr && (lpFeeder->dwDstLinkBoard != dwSlot || lpFeeder->dwDstLinkLine != dwLine)) {
    lpFeeder = nullptr;  // the source board was closed and opened again: that line is not the feeder
  }
  // Any value other than QUILLMX_NO_LINE implies a feeder and an open source board, which is why
  // lpSrcBoard can be used further down without another test.
  const ULONG dwSendLine = lpFeeder != nullptr ? lpFeeder->dwH100DstLinkLine : QUILLMX_NO_LINE;
  if (lpFeeder != nullptr && dwSendLine != QUILLMX_NO_LINE) {
    const ULONG dwIndex = dwSendLine - lpSrcBoard->dwMaxLines;
    dwSendLinkCommand(lpMainExt, dwSrcSlot, LINK_ENDPOINT_NONE, dwSendLine);
    dwLinkH100Line(lpMainExt, dwSrcSlot, lpFeeder->dwNumber, dwSendLine, dwSrcSlot, dwIndex, H100_UNLINK_SEND);
    FreeH100InterfaceLine(lpSrcBoard, lpFeeder->dwNumber, dwSendLine);
  }
  dwSendLinkCommand(lpMainExt, dwSlot, LINK_ENDPOINT_NONE, dwLine);
  if (dwReceiveLine != QUILLMX_NO_LINE) {
    const ULONG dwStream = dwSrcSlot & 0xFF;
    // The index is that of the source's interface line; 0 is passed when no sending line is known.
    const ULONG dwIndex = dwSendLine != QUILLMX_NO_LINE ? dwSendLine - lpSrcBoard->dwMaxLines : 0;
    dwLinkH100Line(lpMainExt, dwSlot, dwLine, dwReceiveLine, dwStream, dwIndex, H100_UNLINK_RECEIVE);
    FreeH100InterfaceLine(lpBoard, dwLine, dwReceiveLine);
  }
  lpLine->dwSrcLinkBoard = QUILLMX_NO_LINE;
  lpLine->dwSrcLinkLine = QUILLMX_NO_LINE;
  if (lpFeeder != nullptr) {
    lpFeeder->dwDstLinkBoard = QUILLMX_NO_LINE;
    lpFeeder->dwDstLinkLine = QUILLMX_NO_LINE;
    dwRelinkRecordingLine(lpMainExt, dwSrcSlot, lpFeeder->dwNumber);
  }
  dwRelinkRecordingLine(lpMainExt, dwSlot, dwLine);
  ResendRecordGain(lpMainExt, dwSlot, dwLine);
  return STATUS_SUCCESS;
}

void UnlinkLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if (lpLine->dwSrcLinkBoard != QUILLMX_NO_LINE) {
    const ULONG dwSrcSlot = lpLine->dwSrcLinkBoard;
    const ULONG dwSrcLine = lpLine->dwSrcLinkLine;
    dwUnlinkLinesByH100(lpMainExt, dwSlot, dwLine);
    if (!blIsOpenSlot(lpMainExt, dwSrcSlot)) {
      return;
    }
    const TLine* lpFeeder = lpGetBoardLine(&lpMainExt->Boards[dwSrcSlot], dwSrcLine);
    if (lpFeeder != nullptr && lpFeeder->dwSrcLinkBoard == dwSlot && lpFeeder->dwSrcLinkLine == dwLine) {
      dwUnlinkLinesByH100(lpMainExt, dwSrcSlot, dwSrcLine);
    }
    return;
  }
  const TLine* lpFeeder = lpGetOnBoardFeeder(lpBoard, lpLine);
  if (lpFeeder == nullptr) {
    return;
  }
  const ULONG dwSrcLine = lpFeeder->dwNumber;
  dwUnlinkLinesOnBoard(lpMainExt, dwSlot, dwLine);
  if (lpFeeder->dwSrcLinkBoard == QUILLMX_NO_LINE && lpFeeder->dwSrcLinkLine == dwLine) {
    dwUnlinkLinesOnBoard(lpMainExt, dwSlot, dwSrcLine);
  }
}

void ReleaseLineLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = lpGetBoardLine(lpBoard, dwLine);
  if (lpLine == nullptr) {
    return;
  }
  TAllBoardsSpinGuard Locks(lpMainExt);
  const BOOLEAN blE1 = lpLine->bKind == LINE_KIND_E1TS;
  if (blE1 && lpLine->dwH100StreamLink != 0) {
    DropH100StreamLinks(lpMainExt, dwSlot, dwLine);
  }
  if (lpLine->dwDstLinkLine != QUILLMX_NO_LINE && lpLine->dwDstLinkBoard != QUILLMX_NO_LINE) {
    const ULONG dwDstSlot = lpLine->dwDstLinkBoard;
    const ULONG dwDstLine = lpLine->dwDstLinkLine;
    if (blIsOpenSlot(lpMainExt, dwDstSlot) && lpGetBoardLine(&lpMainExt->Boards[dwDstSlot], dwDstLine) != nullptr) {
      UnlinkLine(lpMainExt, dwDstSlot, dwDstLine);
    }
  }
  // A line may feed several lines of its board (its own field names the last one only).
  for (ULONG i = 0; i < lpBoard->dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    const TLine& Other = lpBoard->Lines[i];
    if (i != dwLine && Other.dwSrcLinkLine == dwLine && Other.dwSrcLinkBoard == QUILLMX_NO_LINE) {
      UnlinkLine(lpMainExt, dwSlot, i);
    }
  }
  if (blE1 || lpLine->dwH100StreamLink == 0) {
    UnlinkLine(lpMainExt, dwSlot, dwLine);
  }
}
