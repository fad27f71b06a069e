#include "voice_devices.h"

#include <quill/device_names.h>
#include <quill/enums.h>
#include <quill/ioctl_codes.h>
#include <quill/voice_formats.h>

#include "board_checks.h"
#include "conferences.h"
#include "fax_engine.h"
#include "kernel_utils.h"
#include "line_params.h"
#include "line_status_bits.h"
#include "monitor_log.h"
#include "play_engine.h"
#include "ring_device.h"
#include "voice_engine.h"

namespace {

constexpr ULONG kNameChars = 64;
constexpr ULONG kDigits = 5;

// The template with its last five digits replaced by the handle (2) and the line (3).
void BuildName(PCWSTR lpszTemplate, ULONG dwHandle, ULONG dwLine, WCHAR* lpszName) {
  ULONG dwLength = 0;
  while (lpszTemplate[dwLength] != 0 && dwLength + 1 < kNameChars) {
    lpszName[dwLength] = lpszTemplate[dwLength];
    ++dwLength;
  }
  lpszName[dwLength] = 0;
  const ULONG dwValue = (dwHandle % 100) * 1000 + dwLine % 1000;
  ULONG dwRest = dwValue;
  for (ULONG i = 0; i < kDigits && i < dwLength; ++i) {
    lpszName[dwLength - 1 - i] = static_cast<WCHAR>(u'0' + dwRest % 10);
    dwRest /= 10;
  }
}

// Null for a line without a device, which is the case before creation, after deletion and after a
// failed creation, so callers test the result.
TVoiceDeviceContext* lpContextOf(const TLine* lpLine) {
  return lpLine->lpVoiceDevice != nullptr ? static_cast<TVoiceDeviceContext*>(lpLine->lpVoiceDevice->DeviceExtension)
                                          : nullptr;
}

// The device is still its line's: a handle kept across a board close and a new open of the
// slot reaches a deleted device, which must not serve the new board's line.
BOOLEAN blIsCurrentDevice(const TVoiceDeviceContext* lpContext) {
  return lpContext->lpLine->lpVoiceDevice == lpContext->lpDeviceObject;
}

ULONG dwSlotOf(const TVoiceDeviceContext* lpContext) {
  return dwGetBoardSlot(lpContext->lpMainExt, lpContext->lpBoard);
}

// Header and recorded data into the read's buffer; the bytes it carries. While the line
// receives a fax the header carries the fax status word, so that every read shows the end.
ULONG dwServeRead(TLine* lpLine, PUCHAR lpbOut, ULONG dwDataLength) {
  TVoiceRecordHeader Header{lpLine->dwSampleCount, lpLine->VoxMode};
  if (lpLine->dwRecMode == RECORD_MODE_FAX_RECEIVE) {
    Header = TVoiceRecordHeader{dwGetFaxStatusWord(lpLine), 0};
  } else {
    // The vox mode is handed out once: the header above already holds it, and the next read
    // reports none until it is set again. A fax read leaves it untouched because its header does
    // not carry it.
    lpLine->VoxMode = VOX_MODE_NONE;
  }
  RtlCopyMemory(lpbOut, &Header, sizeof(Header));
  const ULONG dwTaken = dwReadLineRecordData(lpLine, lpbOut + sizeof(Header), dwDataLength);
  // The count includes the header, so a read that finds no data still returns the header's size
  // rather than 0.
  return dwTaken + sizeof(Header);
}

void VoiceReadCancelRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp);
void VoiceWriteCancelRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp);

void CompleteVoiceRead(TVoiceDeviceContext* lpContext) {
  PIRP lpIrp = lpTakeWaitingIrp(&lpContext->lpPendingRead);
  if (lpIrp == nullptr) {
    return;
  }
  TLine* lpLine = lpContext->lpLine;
  if (blTakeFaxDataLost(lpLine)) {
    CompleteIrp(lpIrp, STATUS_DATA_ERROR, 0);
    return;
  }
  PUCHAR lpbOut = lpGetSystemBuffer(lpIrp);
  ULONG dwBytes = 0;
  if (lpbOut != nullptr) {
    dwBytes = dwServeRead(lpLine, lpbOut, lpContext->dwReadLength);
  }
  CompleteIrp(lpIrp, STATUS_SUCCESS, dwBytes);
}

NTSTATUS dwPendIrp(PIRP lpIrp, PIRP* lppSlot, PDRIVER_CANCEL lpfnCancel) {
  // Runs under the board's spin lock. A cancel that arrives before the slot is filled waits for
  // that lock in CancelFromRoutine, so it finds the IRP in the slot and clears it. On failure the
  // IRP is neither marked nor stored, and the caller returns the status as for an unparked
  // request.
  const NTSTATUS dwStatus = dwSetIrpCancelRoutine(lpIrp, lpfnCancel);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // A dispatch path that returns STATUS_PENDING must have marked the IRP pending, and this has to
  // happen before anyone else can complete it.
  IoMarkIrpPending(lpIrp);
  *lppSlot = lpIrp;
  return STATUS_PENDING;
}

void CancelFromRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp, BOOLEAN blWrite) {
  // The I/O manager calls a cancel routine with the cancel spin lock held, and the routine must
  // release it at the IRQL saved in the IRP. Doing so first keeps it from being held while waiting
  // for the board's lock.
  IoReleaseCancelSpinLock(lpIrp->CancelIrql);
  TVoiceDeviceContext* lpContext = lpGetVoiceDeviceContext(lpDevice);
  if (lpContext != nullptr) {
    const ULONG dwSlot = dwSlotOf(lpContext);
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpContext->lpMainExt, dwSlot, &Lock);
    PIRP* lppSlot = blWrite ? &lpContext->lpPendingWrite : &lpContext->lpPendingRead;
    // The slot may already be empty or hold a later IRP, whose state must not be disturbed. The
    // cancelled IRP itself is completed below in either case.
    if (*lppSlot == lpIrp) {
      *lppSlot = nullptr;
      if (blWrite) {
        lpContext->dwWriteTaken = 0;
        lpContext->dwWriteThreshold = 0;
        EmptyMemBlock(&lpContext->lpLine->mbPlayLineBuf);
        lpContext->lpLine->dwPlayGsmHalf = 0;
      }
    }
    ReleaseBoardSpinLock(lpContext->lpMainExt, dwSlot, &Lock);
  }
  CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
}

void VoiceReadCancelRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp) { CancelFromRoutine(lpDevice, lpIrp, FALSE); }
void VoiceWriteCancelRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp) { CancelFromRoutine(lpDevice, lpIrp, TRUE); }

// Both callers hold the board's spin lock. Cancelling a write also empties the line's whole play
// buffer, including data from earlier writes that is not yet played; without a pending write the
// buffer is left alone.
void CancelPending(TVoiceDeviceContext* lpContext) {
  if (PIRP lpIrp = lpTakeWaitingIrp(&lpContext->lpPendingRead)) {
    CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
  }
  if (PIRP lpIrp = lpTakeWaitingIrp(&lpContext->lpPendingWrite)) {
    lpContext->dwWriteTaken = 0;
    lpContext->dwWriteThreshold = 0;
    EmptyMemBlock(&lpContext->lpLine->mbPlayLineBuf);
    lpContext->lpLine->dwPlayGsmHalf = 0;
    CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
  }
}

NTSTATUS dwCreateVoiceDevice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  WCHAR szDevice[kNameChars];
  WCHAR szLink[kNameChars];
  BuildName(QUILLMX_VOICE_DEVICE_TEMPLATE, dwSlot, dwLine, szDevice);
  BuildName(QUILLMX_VOICE_DOS_TEMPLATE, dwSlot, dwLine, szLink);
  UNICODE_STRING usDevice;
  RtlInitUnicodeString(&usDevice, szDevice);
  PDEVICE_OBJECT lpDevice = nullptr;
  NTSTATUS dwStatus = IoCreateDevice(lpMainExt->lpDriverObject, sizeof(TVoiceDeviceContext), &usDevice,
                                     FILE_DEVICE_QUILLMX, 0, FALSE, &lpDevice);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'IoCreateDevice' return %08X", dwStatus);
    return dwStatus;
  }
  lpDevice->Flags |= DO_BUFFERED_IO;
  // The I/O manager clears this flag only for devices created during DriverEntry. For one created
  // later the driver has to do it, or opens are refused.
  lpDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  auto* lpContext = static_cast<TVoiceDeviceContext*>(lpDevice->DeviceExtension);
  RtlZeroMemory(lpContext, sizeof(*lpContext));
  lpContext->dwTag = DEVICE_TAG_VOICE;
  lpContext->dwBoardHandle = dwSlot;
  lpContext->dwLine = dwLine;
  lpContext->lpBoard = lpBoard;
  lpContext->lpLine = &lpBoard->Lines[dwLine];
  lpContext->lpMainExt = lpMainExt;
  lpContext->lpDriverObject = lpMainExt->lpDriverObject;
  lpContext->lpDeviceObject = lpDevice;
  // The link is the last step that can fail. Undoing it takes only the deletion of the device,
  // since the line does not point to it yet.
  dwStatus = dwCreateSymbolicLink(szDevice, szLink, &lpContext->DosName);
  if (!NT_SUCCESS(dwStatus)) {
    IoDeleteDevice(lpDevice);
    return dwStatus;
  }
  lpBoard->Lines[dwLine].lpVoiceDevice = lpDevice;
  return STATUS_SUCCESS;
}

void DeleteVoiceDevice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TVoiceDeviceContext* lpContext = lpContextOf(lpLine);
  // An open device is left in place, so DeleteLineVoiceDevices clears dwOpen before it calls this.
  if (lpContext == nullptr || lpContext->dwOpen != 0) {
    return;
  }
  // The link name is stored in the device extension, so the link must go before the device. A
  // failure is only logged and the device is deleted all the same.
  const NTSTATUS dwStatus = IoDeleteSymbolicLink(&lpContext->DosName.usName);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("DEBUG> 'DeleteVoiceDevice'. IoDeleteSymbolicLink error=%0X", dwStatus);
  }
  PDEVICE_OBJECT lpDevice = lpLine->lpVoiceDevice;
  // Cleared before the deletion so that lpContextOf no longer finds the device. A handle still
  // open keeps the device object's memory alive, and blIsCurrentDevice then turns its requests
  // away.
  lpLine->lpVoiceDevice = nullptr;
  IoDeleteDevice(lpDevice);
}

}  // namespace

// Stops at the first failure and leaves the devices already made. DeleteLineVoiceDevices can
// remove them, as it skips lines that have none.
NTSTATUS dwCreateLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot) {
  const TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TPassiveLevel Passive;
  for (ULONG i = 0; i < lpBoard->dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    const NTSTATUS dwStatus = dwCreateVoiceDevice(lpMainExt, dwSlot, i);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
  return STATUS_SUCCESS;
}

void DeleteLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  {
    // Two stages are needed: pending IRPs and open flags are settled under the spin lock, but
    // symbolic links and devices can be deleted only at PASSIVE_LEVEL, so the lock is released
    // first.
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
    for (TLine& Line : lpBoard->Lines) {
      if (TVoiceDeviceContext* lpContext = lpContextOf(&Line)) {
        CancelPending(lpContext);
        lpContext->dwOpen = 0;
      }
    }
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  }
  TPassiveLevel Passive;
  for (ULONG i = 0; i < QUILLMX_MAX_LINES; ++i) {
    DeleteVoiceDevice(lpMainExt, dwSlot, i);
  }
}

// The tag is tested before the cast because the extension of another kind of device has a
// different layout.
TVoiceDeviceContext* lpGetVoiceDeviceContext(PDEVICE_OBJECT lpDevice) {
  return dwGetDeviceTag(lpDevice) == DEVICE_TAG_VOICE
             ? static_cast<TVoiceDeviceContext*>(lpGetDeviceExtension(lpDevice))
             : nullptr;
}

NTSTATUS dwOpenVoiceDevice(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext) {
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, lpContext->dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // One open at a time. An already open device answers busy even when it is stale; otherwise a
  // device that no longer belongs to its line or board gives an invalid handle.
  if (lpBoard != lpContext->lpBoard || !blIsCurrentDevice(lpContext) || lpContext->dwOpen != 0) {
    dwStatus = lpContext->dwOpen != 0 ? STATUS_DEVICE_BUSY : STATUS_INVALID_HANDLE;
  } else {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, lpContext->dwBoardHandle, &Lock);
    lpContext->dwOpen = 1;
    ReleaseBoardSpinLock(lpMainExt, lpContext->dwBoardHandle, &Lock);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

void CloseVoiceDevice(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext) {
  TBoard* lpBoard;
  // With the board closed or not lockable only the open flag is cleared, and neither the buffers
  // nor the pending slots are touched.
  if (__atomic_load_n(&lpContext->lpBoard->dwHandle, __ATOMIC_ACQUIRE) == QUILLMX_INVALID_HANDLE ||
      !NT_SUCCESS(dwIoctlLockBoard(lpMainExt, lpContext->dwBoardHandle, &lpBoard))) {
    lpContext->dwOpen = 0;
    return;
  }
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, lpContext->dwBoardHandle, &Lock);
  CancelPending(lpContext);
  lpContext->dwOpen = 0;
  ReleaseBoardSpinLock(lpMainExt, lpContext->dwBoardHandle, &Lock);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
}

NTSTATUS dwQuillVoiceRead(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext, PIRP lpIrp, ULONG dwLength) {
  if (!__atomic_load_n(&lpMainExt->bInterruptConnected, __ATOMIC_RELAXED)) {
    return STATUS_DEVICE_NOT_READY;
  }
  if (dwLength <= VOICE_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  TBoard* lpBoard;
  TLine* lpLine;
  NTSTATUS dwStatus = dwIoctlLockBoardLine(lpMainExt, lpContext->dwBoardHandle, lpContext->dwLine, &lpBoard, &lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG dwData = dwLength - VOICE_HEADER_SIZE;
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, lpContext->dwBoardHandle, &Lock);
  if (!blIsCurrentDevice(lpContext)) {
    dwStatus = STATUS_INVALID_HANDLE;
  } else if (lpContext->lpPendingRead != nullptr) {
    dwStatus = STATUS_DEVICE_BUSY;
  } else if (lpLine->dwCurRecMode == RECORD_MODE_FAX_TRANSMIT || blInConference(lpLine)) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if (lpLine->dwCurRecMode == RECORD_MODE_NONE && !blFaxReceiveEnded(lpLine)) {
    LogPrintf("INFO>H:%02d.L:%02d. 'dwQuillVoiceRead'. Voice data. Total has receive= %d, user has read= %d",
              lpContext->dwBoardHandle, lpContext->dwLine, lpLine->dwRecordedBytes, lpLine->dwUserReadBytes);
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if (blTakeFaxDataLost(lpLine)) {
    dwStatus = STATUS_DATA_ERROR;
  } else if (dwGetMemBlockUsed(&lpLine->mbRecLineBuf) >= dwData || !blMayPend(lpIrp) || blFaxReceiveEnded(lpLine)) {
    // A fax that has ended brings nothing more: its last data and end go out at once.
    lpIrp->IoStatus.Information = dwServeRead(lpLine, lpGetSystemBuffer(lpIrp), dwData);
    lpLine->Status.dwRecordedBytes = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
  } else {
    lpContext->dwReadLength = dwData;
    dwStatus = dwPendIrp(lpIrp, &lpContext->lpPendingRead, VoiceReadCancelRoutine);
  }
  ReleaseBoardSpinLock(lpMainExt, lpContext->dwBoardHandle, &Lock);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

NTSTATUS dwQuillVoiceWrite(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext, PIRP lpIrp, ULONG dwLength) {
  if (!__atomic_load_n(&lpMainExt->bInterruptConnected, __ATOMIC_RELAXED)) {
    return STATUS_DEVICE_NOT_READY;
  }
  if (dwLength < sizeof(TVoicePlayHeader)) {
    return STATUS_INVALID_PARAMETER;
  }
  TBoard* lpBoard;
  TLine* lpLine;
  NTSTATUS dwStatus = dwIoctlLockBoardLine(lpMainExt, lpContext->dwBoardHandle, lpContext->dwLine, &lpBoard, &lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG dwSlot = lpContext->dwBoardHandle;
  const PUCHAR lpbIn = lpGetSystemBuffer(lpIrp);
  TVoicePlayHeader Header{};
  if (lpbIn != nullptr) {
    RtlCopyMemory(&Header, lpbIn, sizeof(Header));
  }
  ULONG dwTaken = 0;
  if (!blIsCurrentDevice(lpContext)) {
    dwStatus = STATUS_INVALID_HANDLE;
  } else if (lpContext->lpPendingWrite != nullptr) {
    dwStatus = STATUS_DEVICE_BUSY;
  } else if (lpLine->dwCurRecMode == RECORD_MODE_FAX_RECEIVE || blInConference(lpLine)) {
    LogPrintf("ERROR> 'dwQuillVoiceWrite'. dwInRxFax()!= 0");
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if (lpbIn == nullptr) {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
    EmptyMemBlock(&lpLine->mbPlayLineBuf);
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
    LogPrintf("INFO>H:%02d.L:%02d. 'dwQuillVoiceWrite'. Voice data. User has write=%d, Total has write= %d", dwSlot,
              lpContext->dwLine, lpLine->dwUserWrittenBytes, lpLine->dwPlayedBytes);
  } else if (Header.dwPlayMode >= 9 && Header.dwPlayMode != RECORD_MODE_FAX_TRANSMIT) {
    LogPrintf("ERROR> 'dwQuillVoiceWrite'.Incorrect dwPlayMode=%d, DeviceHandle=%d, dwLine=%d", Header.dwPlayMode,
              dwSlot, lpContext->dwLine);
    dwStatus = STATUS_INVALID_PARAMETER;
  } else if (lpLine->dwSrcLinkLine != QUILLMX_NO_LINE || lpLine->dwDstLinkLine != QUILLMX_NO_LINE) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
    const ULONG dwData = dwLength - sizeof(Header);
    dwStatus = dwPlayLineData(lpMainExt, dwSlot, lpContext->dwLine, dwData != 0 ? Header.dwPlayMode : 0,
                              lpbIn + sizeof(Header), dwData, &dwTaken);
    lpLine->dwUserWrittenBytes += dwTaken;
    if (NT_SUCCESS(dwStatus) && dwTaken != 0 && blMayPend(lpIrp) &&
        dwGetMemBlockUsed(&lpLine->mbPlayLineBuf) > Header.dwThreshold) {
      lpContext->dwWriteTaken = dwTaken;
      lpContext->dwWriteThreshold = Header.dwThreshold;
      dwStatus = dwPendIrp(lpIrp, &lpContext->lpPendingWrite, VoiceWriteCancelRoutine);
    }
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  }
  if (dwStatus != STATUS_PENDING) {
    lpIrp->IoStatus.Information = NT_SUCCESS(dwStatus) ? dwTaken : 0;
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

BOOLEAN blIsVoiceDeviceOpen(const TLine* lpLine) {
  const TVoiceDeviceContext* lpContext = lpContextOf(lpLine);
  return lpContext != nullptr && lpContext->dwOpen != 0;
}

// Takes no lock, so it has to run with the board's spin lock held, as the pending slot is changed
// under it. With blTest the read waits until its full length is buffered; without it, the read
// ends with whatever is there.
void WakeVoiceDeviceReader(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  TVoiceDeviceContext* lpContext = lpContextOf(lpLine);
  if (lpContext == nullptr || lpContext->dwOpen == 0 || lpContext->lpPendingRead == nullptr) {
    return;
  }
  if (blTest && dwGetMemBlockUsed(&lpLine->mbRecLineBuf) < lpContext->dwReadLength) {
    return;
  }
  CompleteVoiceRead(lpContext);
  // Serving the read drained the buffer, so the level shown in the line status is refreshed.
  lpLine->Status.dwRecordedBytes = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
}

void WakeVoiceDeviceWriter(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  TVoiceDeviceContext* lpContext = lpContextOf(lpLine);
  if (lpContext == nullptr || lpContext->dwOpen == 0 || lpContext->lpPendingWrite == nullptr) {
    return;
  }
  // Without blTest the write completes whatever the buffer level.
  if (blTest && dwGetMemBlockUsed(&lpLine->mbPlayLineBuf) > lpContext->dwWriteThreshold) {
    return;
  }
  // The count was fixed when the write was parked, so the user learns how much was accepted, not
  // how much has been played.
  const ULONG dwTaken = lpContext->dwWriteTaken;
  if (PIRP lpIrp = lpTakeWaitingIrp(&lpContext->lpPendingWrite)) {
    lpContext->dwWriteTaken = 0;
    CompleteIrp(lpIrp, STATUS_SUCCESS, dwTaken);
  }
}

// Ends only the write; a pending read stays parked. Without a pending write, the queued play data
// is kept.
void CancelVoiceWrite(TMainExt* lpMainExt, TLine* lpLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  TVoiceDeviceContext* lpContext = lpContextOf(lpLine);
  if (lpContext == nullptr) {
    return;
  }
  if (PIRP lpIrp = lpTakeWaitingIrp(&lpContext->lpPendingWrite)) {
    lpContext->dwWriteTaken = 0;
    lpContext->dwWriteThreshold = 0;
    EmptyMemBlock(&lpLine->mbPlayLineBuf);
    lpLine->dwPlayGsmHalf = 0;
    CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
  }
}
