// The voice-data requests of the main device: record mode, reading recorded data, play data
// by pointer or inline, and the voice-stream mode.
#include <quill/voice_formats.h>

#include "board_checks.h"
#include "caller_records.h"
#include "conferences.h"
#include "kernel_utils.h"
#include "line_params.h"
#include "line_request_base.h"
#include "line_status_bits.h"
#include "monitor_log.h"
#include "play_engine.h"
#include "voice_devices.h"
#include "voice_engine.h"
#include "voice_requests.h"

namespace {

// Either bit is enough to start recording at once.
constexpr ULONG kActiveBits = LINE_STATUS_ACTIVE | LINE_STATUS_ACCUMULATOR;
constexpr ULONG kMaxStreamBlocks = 4;

// Raw mode on the board overrides the call state. States 2 and 5 fail here although
// dwSetRecordMode itself would let them through.
BOOLEAN blE1Connected(const TLineRequest* lpRequest) {
  const ULONG dwState = lpRequest->lpLine->dwE1CallState;
  return lpRequest->lpBoard->bE1RawMode != 0 || dwState == 1 || dwState == 3 || dwState == 4;
}

// Being either end of a link is enough.
BOOLEAN blIsLinked(const TLine* lpLine) {
  return lpLine->dwSrcLinkLine != QUILLMX_NO_LINE || lpLine->dwDstLinkLine != QUILLMX_NO_LINE;
}

// Whether the record mode is started now; 0xC00000AF for a line kind that records nothing.
NTSTATUS dwRecordModeApplies(const TLineRequest* lpRequest, BOOLEAN* lpblApply) {
  const TLine* lpLine = lpRequest->lpLine;
  // Success with FALSE means that the mode is not started now but is still stored by
  // dwIoctlSetRecordMode. E1MON lines fall to the default and are refused.
  switch (lpLine->bKind) {
    case LINE_KIND_FXOM:
    case LINE_KIND_FXO:
    case LINE_KIND_FXS:
    case LINE_KIND_ISDNM:
      *lpblApply = (lpLine->Status.dwState & kActiveBits) != 0;
      return STATUS_SUCCESS;
    case LINE_KIND_ACCU:
    case LINE_KIND_H100:
      *lpblApply = TRUE;
      return STATUS_SUCCESS;
    case LINE_KIND_E1TS:
      *lpblApply = blE1Connected(lpRequest);
      return STATUS_SUCCESS;
    default:
      return STATUS_ILLEGAL_FUNCTION;
  }
}

NTSTATUS dwApplyRecordMode(TLineRequest* lpRequest, ULONG dwMode) {
  TLine* lpLine = lpRequest->lpLine;
  const BOOLEAN blOscilloscope = dwMode == RECORD_MODE_OSCILLOSCOPE ||
                                 (dwMode == 0 && lpLine->dwRecMode == RECORD_MODE_OSCILLOSCOPE);
  if (lpLine->bKind == LINE_KIND_FXOM && blOscilloscope) {
    if (dwMode == RECORD_MODE_OSCILLOSCOPE && lpLine->dwRecMode != 0 &&
        lpLine->dwRecMode != RECORD_MODE_OSCILLOSCOPE) {
      LogPrintf("ERROR> Error call 'dwSetRecordMode' for dwLine=%d. Line is busy for OSC set record mode",
                lpRequest->dwLine);
      return STATUS_DEVICE_BUSY;
    }
    return dwSetOscRecordMode(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, dwMode);
  }
  BOOLEAN blApply = FALSE;
  NTSTATUS dwStatus = dwRecordModeApplies(lpRequest, &blApply);
  if (!NT_SUCCESS(dwStatus) || !blApply) {
    return dwStatus;
  }
  if (blInConference(lpLine)) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  dwStatus = dwSetRecordMode(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, dwMode);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR> Error call 'dwSetRecordMode' for dwLine=%d", lpRequest->dwLine);
  }
  return dwStatus;
}

// Whether play data may go to the line now; 0xC00000AF when not.
NTSTATUS dwCheckPlayLine(const TLineRequest* lpRequest, BOOLEAN blData) {
  const TLine* lpLine = lpRequest->lpLine;
  if (lpLine->bKind == LINE_KIND_ISDNM || lpLine->bKind == LINE_KIND_E1MON ||
      lpLine->dwCurRecMode == RECORD_MODE_FAX_RECEIVE || blIsLinked(lpLine) || blInConference(lpLine)) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (blData && lpLine->bKind == LINE_KIND_E1TS && !blE1Connected(lpRequest)) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwPutData(TLineRequest* lpRequest, ULONG dwMode, const UCHAR* lpbData, ULONG dwSize, PCSTR lpszName,
                   TIoctlRequest* lpIoctl) {
  TLine* lpLine = lpRequest->lpLine;
  ULONG dwTaken = 0;
  const NTSTATUS dwStatus =
      dwPlayLineData(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->dwLine, dwMode, lpbData, dwSize, &dwTaken);
  // The play ring may take less than was offered. The caller learns the accepted count from
  // dwInformation and has to send the rest again.
  lpLine->dwUserWrittenBytes += dwTaken;
  lpIoctl->dwInformation = dwTaken;
  // A call without data is used to log the totals: bytes accepted from the user against bytes
  // played.
  if (lpbData == nullptr || dwSize == 0) {
    LogPrintf("INFO>H:%02d.L:%02d. '%s'. Voice data. User has write=%d, Total has write= %d", lpRequest->dwSlot,
              lpRequest->dwLine, lpszName, lpLine->dwUserWrittenBytes, lpLine->dwPlayedBytes);
  }
  return dwStatus;
}

}  // namespace

NTSTATUS dwIoctlSetRecordMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!NT_SUCCESS(dwCheckInterruptConnected(lpMainExt))) {
    return STATUS_DEVICE_NOT_READY;
  }
  // Words 0 and 1 are the handle and the line.
  const ULONG dwMode = dwInputWord(lpRequest, 2);
  TLineRequest Request;
  // Once this succeeds, each path has to reach EndLineRequest; a failed begin returns without it.
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwApplyRecordMode(&Request, dwMode);
  if (NT_SUCCESS(dwStatus)) {
    TLine* lpLine = Request.lpLine;
    LogPrintf("INFO>H:%02d.L:%02d. 'dwIoctlSetRecord'. Voice data. Total has receive= %d, user has read= %d",
              Request.dwSlot, Request.dwLine, lpLine->dwRecordedBytes, lpLine->dwUserReadBytes);
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, Request.dwSlot, &Lock);
    // A stop ends the waiting read with what has come so far. A start or change counts samples
    // from zero again, as WriteVoiceBlock adds to the count with each block.
    if (dwMode == 0) {
      WakeVoiceDeviceReader(lpMainExt, lpLine, FALSE);
    } else {
      lpLine->dwSampleCount = 0;
    }
    // Stored last because dwSetRecordMode compares with the old value: with codec 1 running and 5
    // requested, storing 5 first would look like no change and codec 1 would run on. It is stored
    // for an idle line too, ready for its next start.
    lpLine->dwRecMode = dwMode;
    ReleaseBoardSpinLock(lpMainExt, Request.dwSlot, &Lock);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlGetVoiceData(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!NT_SUCCESS(dwCheckInterruptConnected(lpMainExt))) {
    return STATUS_DEVICE_NOT_READY;
  }
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLine* lpLine = Request.lpLine;
  if (lpLine->dwCurRecMode == RECORD_MODE_FAX_TRANSMIT || blInConference(lpLine)) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if (!blIsVoiceDeviceOpen(lpLine)) {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, Request.dwSlot, &Lock);
    const ULONG dwRead =
        dwReadLineRecordData(lpLine, static_cast<PUCHAR>(lpRequest->lpBuffer), lpRequest->dwOutputLength);
    lpLine->Status.dwRecordedBytes = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
    lpLine->Status.dwEvents |= LINE_STATUS_RECORDED_DATA;
    ReleaseBoardSpinLock(lpMainExt, Request.dwSlot, &Lock);
    lpRequest->dwInformation = dwRead;
    if (dwRead == 0) {
      LogPrintf("INFO>H:%02d.L:%02d. 'dwIoctlGetVoiceData'. Voice data. Total has receive= %d, user has read= %d",
                Request.dwSlot, Request.dwLine, lpLine->dwRecordedBytes, lpLine->dwUserReadBytes);
    }
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlPutVoiceData(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!NT_SUCCESS(dwCheckInterruptConnected(lpMainExt))) {
    return STATUS_DEVICE_NOT_READY;
  }
  TPutVoiceDataParams64 Params;
  ReadPutVoiceDataParams(lpRequest, &Params);
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // A null pointer or a zero size alone makes it a call without data, and both are then passed on
  // as none.
  const BOOLEAN blData = Params.lpData != 0 && Params.dwSize != 0;
  dwStatus = dwCheckPlayLine(&Request, blData);
  // While the voice device is open its writes feed the ring, so this request succeeds without
  // taking anything.
  if (NT_SUCCESS(dwStatus) && !blIsVoiceDeviceOpen(Request.lpLine)) {
    if (!blData) {
      // Goes to the play engine even without data, so that it still gets the mode.
      dwStatus = dwPutData(&Request, Params.dwMode, nullptr, 0, "dwIoctlPutVoiceData", lpRequest);
    } else if (Params.dwSize >= LINE_RING_SIZE) {
      // Tested before the buffer is locked, so an oversized request pins no pages. A size equal to
      // the ring's is refused too.
      dwStatus = STATUS_BUFFER_OVERFLOW;  // more than the play ring ever holds
    } else if (PMDL lpMdl = lpLockUserBuffer(reinterpret_cast<PVOID>(Params.lpData), Params.dwSize, IoReadAccess)) {
      dwStatus = dwPutData(&Request, Params.dwMode, static_cast<const UCHAR*>(lpMdl->MappedSystemVa), Params.dwSize,
                           "dwIoctlPutVoiceData", lpRequest);
      // The mapped address is good only until this call, so the data must have been taken by then.
      UnlockUserBuffer(lpMdl);
    } else {
      dwStatus = STATUS_NOT_MAPPED_DATA;
    }
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlPutVoiceDataEx(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!NT_SUCCESS(dwCheckInterruptConnected(lpMainExt))) {
    return STATUS_DEVICE_NOT_READY;
  }
  const ULONG dwMode = dwInputWord(lpRequest, 2);
  const ULONG dwSize = dwInputWord(lpRequest, 3);
  // The stated size has to match exactly: 336 input bytes carry a 16-byte header and 320 bytes of
  // data.
  if (dwSize != lpRequest->dwInputLength - sizeof(TPutVoiceDataExHeader)) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwCheckPlayLine(&Request, dwSize != 0);
  if (NT_SUCCESS(dwStatus) && !blIsVoiceDeviceOpen(Request.lpLine)) {
    // The data follow the header in the request's own buffer, so no separate lock of the caller's
    // memory is needed.
    const UCHAR* lpbData = static_cast<const UCHAR*>(lpRequest->lpBuffer) + sizeof(TPutVoiceDataExHeader);
    dwStatus = dwPutData(&Request, dwMode, dwSize != 0 ? lpbData : nullptr, dwSize, "dwIoctlPutVoiceDataEx", lpRequest);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwIoctlSetVoiceStream(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!NT_SUCCESS(dwCheckInterruptConnected(lpMainExt))) {
    return STATUS_DEVICE_NOT_READY;
  }
  const ULONG dwMode = dwInputWord(lpRequest, 2);
  const ULONG dwBlocks = dwInputWord(lpRequest, 3);
  // A cancel ignores the count, so 0 is accepted there; other modes need 1 to 4.
  if (dwMode != VOICE_STREAM_CANCEL_WRITE && (dwBlocks < 1 || dwBlocks > kMaxStreamBlocks)) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  NTSTATUS dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLine* lpLine = Request.lpLine;
  if (lpLine->bKind == LINE_KIND_E1MON) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, Request.dwSlot, &Lock);
    if (dwMode == VOICE_STREAM_CANCEL_WRITE) {
      // Without an open device there is no write to cancel, and the request still succeeds. The
      // stored stream mode and count stay as they were.
      if (blIsVoiceDeviceOpen(lpLine)) {
        CancelVoiceWrite(lpMainExt, lpLine);
      }
    } else {
      // Both values change under one hold of the lock, so code that takes it never sees a new mode
      // with an old count.
      lpLine->dwVoiceStreamMode = dwMode;
      lpLine->dwVoiceStreamBlocks = dwBlocks;
    }
    ReleaseBoardSpinLock(lpMainExt, Request.dwSlot, &Lock);
  }
  EndLineRequest(&Request);
  return dwStatus;
}
