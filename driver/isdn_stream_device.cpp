#include "isdn_stream_device.h"

#include <quill/device_names.h>
#include <quill/log_records.h>
#include <quill/stream_records.h>

#include "board_checks.h"
#include "driver_status.h"
#include "monitor_log.h"
#include "ring_device.h"

namespace {

constexpr ULONG kHeaderBytes = sizeof(TIsdnStreamLineHeader);
constexpr ULONG kMinWriteRecord = 9;
constexpr ULONG kBadRingData = 0xC0000185;
constexpr ULONG kDumpBytes = 20;

// The ring no longer holds a record the reader can take: the diagnostics record it and the
// device error state stops most requests.
void ReportBadRing(TMainExt* lpMainExt, TMemBlock* lpRing, ULONG dwDebug) {
  lpMainExt->dwIDMA = 0;
  lpMainExt->dwPack = 0;
  lpMainExt->dwDebug = dwDebug;
  lpMainExt->dwDeviceErrorState = kBadRingData;
  ReadMemBlock(lpRing, lpMainExt->lpwPack, kDumpBytes, FALSE);
}

// The length of the record at the read position by its tag; 0 for an unknown tag.
ULONG dwStreamRecordLength(const TIsdnStreamLineHeader& Header) {
  switch (Header.wTag) {
    case ISDN_STREAM_TEXT: return 4 + 2 * static_cast<ULONG>(Header.wBoardHandle);  // w1 = n
    case ISDN_STREAM_DATA: return kHeaderBytes + 2 * static_cast<ULONG>(Header.wWordCount);
    case ISDN_STREAM_BOARD: return kHeaderBytes;
    default: return 0;
  }
}

ULONG dwReadIsdnStreamRecords(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom) {
  TMemBlock* lpRing = &lpContext->mbRing;
  ULONG dwCopied = 0;
  while (dwGetMemBlockUsed(lpRing) >= kHeaderBytes) {
    TIsdnStreamLineHeader Header;
    if (ReadMemBlock(lpRing, &Header, kHeaderBytes, FALSE) != kHeaderBytes) {
      ReportBadRing(lpContext->lpMainExt, lpRing, DEBUG_CODE_STREAM_RING_READ);
      LogPrintf("ERROR> Error read 'ReadMemBlock' for 'IsdnStreamDevice'");
      break;
    }
    const ULONG dwLength = dwStreamRecordLength(Header);
    if (dwLength == 0) {
      ReportBadRing(lpContext->lpMainExt, lpRing, DEBUG_CODE_STREAM_RING_HEADER);
      LogPrintf("ERROR> Error read 'ReadMemBlock' for 'IsdnStreamDevice'. Incorrect header.");
      const ULONG adwWords[] = {Header.wTag, Header.wBoardHandle, Header.wLine, Header.wWordCount};
      LogHexDump("DEBUG> Incorrect data: ", adwWords, 4);
      break;
    }
    if (dwLength > dwGetMemBlockUsed(lpRing) || dwLength > dwRoom - dwCopied) {
      break;
    }
    ReadMemBlock(lpRing, lpbOut + dwCopied, dwLength, TRUE);
    dwCopied += dwLength;
  }
  return dwCopied;
}

// Checks one written record at lpbRecord (dwLeft bytes from it on); its length in bytes.
NTSTATUS dwCheckStreamWriteRecord(TMainExt* lpMainExt, const UCHAR* lpbRecord, ULONG dwLeft, PULONG lpdwLength) {
  if (dwLeft < kMinWriteRecord) {
    return STATUS_INVALID_PARAMETER;
  }
  TIsdnStreamLineHeader Header;
  RtlCopyMemory(&Header, lpbRecord, kHeaderBytes);
  const ULONG dwHandle = Header.wBoardHandle;
  const ULONG dwLength = (static_cast<ULONG>(Header.wWordCount) + 4) * 2;
  if ((Header.wTag != ISDN_STREAM_CONTROL && Header.wTag != ISDN_STREAM_LINE_CMD) || dwHandle >= QUILLMX_MAX_BOARDS ||
      lpMainExt->Boards[dwHandle].dwHandle != dwHandle || lpMainExt->Boards[dwHandle].dwIsdnmLines == 0 ||
      dwLength > dwLeft) {
    return STATUS_DATA_ERROR;
  }
  TBoard* lpBoard;
  TLine* lpLine;
  const NTSTATUS dwStatus = dwIoctlLockBoardLine(lpMainExt, dwHandle, Header.wLine, &lpBoard, &lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwHandle, &BoardLock);
  ReleaseBoardSpinLock(lpMainExt, dwHandle, &BoardLock);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  *lpdwLength = dwLength;
  return STATUS_SUCCESS;
}

// A control record goes to the monitor as a command copy: the whole record as u32 words.
void CopyControlRecord(const UCHAR* lpbRecord, ULONG dwLength) {
  TIsdnStreamLineHeader Header;
  RtlCopyMemory(&Header, lpbRecord, kHeaderBytes);
  if (Header.wTag != ISDN_STREAM_CONTROL) {
    return;
  }
  ULONG adwWords[LOG_TEXT_MAX / sizeof(ULONG)] = {};
  const ULONG dwBytes = dwLength < sizeof(adwWords) ? dwLength : sizeof(adwWords);
  RtlCopyMemory(adwWords, lpbRecord, dwBytes);
  WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, Header.wBoardHandle, Header.wLine, adwWords,
                            (dwBytes + 3) / 4);
}

}  // namespace

NTSTATUS dwCreateIsdnStreamDevice(TMainExt* lpMainExt) {
  const NTSTATUS dwStatus = dwCreateRingDevice(lpMainExt, &lpMainExt->Stream, DEVICE_TAG_ISDN_STREAM,
                                               QM_ISDN_STREAM_DEVICE_NAME, QM_ISDN_STREAM_DOS_NAME, FALSE);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ISDN-STREAM> Error call 'IoCreateDevice'. Error=%0X", dwStatus);
  }
  return dwStatus;
}

NTSTATUS dwOpenIsdnStreamDevice(TMainExt* lpMainExt) {
  const NTSTATUS dwStatus = dwOpenRingDevice(&lpMainExt->Stream, ISDN_STREAM_RING_SIZE);
  if (dwStatus == STATUS_NO_MEMORY) {
    LogPrintf("ISDNM-STREAM> IsdnStream 'Read memory block' open error.");
  }
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    if (Board.dwHandle == i && Board.dwIsdnmLines != 0) {
      PutIsdnStreamBoardRecord(lpMainExt, i, TRUE);
    }
  }
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  return STATUS_SUCCESS;
}

void CloseIsdnStreamDevice(TMainExt* lpMainExt) { CloseRingDevice(&lpMainExt->Stream, STATUS_CANCELLED, nullptr); }

NTSTATUS dwIsdnStreamDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  TSideDevice* lpSide = &lpMainExt->Stream;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  PUCHAR lpbBuffer = lpGetSystemBuffer(lpIrp);
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
  if (!lpContext->blOpen) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  if (lpContext->lpPendingIrp != nullptr) {
    return STATUS_DEVICE_BUSY;
  }
  if (lpbBuffer == nullptr || dwLength < kHeaderBytes) {
    return STATUS_INVALID_PARAMETER;
  }
  if (dwGetMemBlockUsed(&lpContext->mbRing) == 0 && blMayPend(lpIrp)) {
    return dwPendRingRead(lpContext, lpIrp, dwLength);
  }
  lpIrp->IoStatus.Information = dwReadIsdnStreamRecords(lpContext, lpbBuffer, dwLength);
  return STATUS_SUCCESS;
}

NTSTATUS dwIsdnStreamDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  const UCHAR* lpbBuffer = lpGetSystemBuffer(lpIrp);
  if (lpbBuffer == nullptr || dwLength < kMinWriteRecord) {
    return STATUS_INVALID_PARAMETER;
  }
  TSideDeviceMutex mutex(&lpMainExt->Stream);
  for (ULONG dwOffset = 0; dwOffset < dwLength;) {
    ULONG dwRecord;
    const NTSTATUS dwStatus = dwCheckStreamWriteRecord(lpMainExt, lpbBuffer + dwOffset, dwLength - dwOffset, &dwRecord);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    CopyControlRecord(lpbBuffer + dwOffset, dwRecord);
    dwOffset += dwRecord;
  }
  lpIrp->IoStatus.Information = dwLength;
  return STATUS_SUCCESS;
}

void PutIsdnStreamBoardRecord(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOpened) {
  TSideDevice* lpSide = &lpMainExt->Stream;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr || dwSlot >= QUILLMX_MAX_BOARDS) {
    return;
  }
  const TBoard& Board = lpMainExt->Boards[dwSlot];
  TIsdnStreamBoardRecord Record{ISDN_STREAM_BOARD, static_cast<USHORT>(dwSlot),
                                static_cast<USHORT>(blOpened ? Board.dwMaxLines : ISDN_STREAM_BOARD_CLOSED), 0};
  PIRP lpIrp = nullptr;
  ULONG dwCopied = 0;
  {
    TSideDeviceMutex mutex(lpSide);
    TSideDeviceLock lock(lpSide);
    if (!lpContext->blOpen || _dwWriteMemBlock(&lpContext->mbRing, &Record, sizeof(Record), 1) == 0) {
      return;
    }
    lpIrp = lpTakePendingRead(lpContext);
    if (lpIrp != nullptr) {
      dwCopied = dwReadIsdnStreamRecords(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength);
    }
  }
  if (lpIrp != nullptr) {
    CompleteRingIrp(lpIrp, STATUS_SUCCESS, dwCopied);
  }
  ULONG adwWords[2];
  RtlCopyMemory(adwWords, &Record, sizeof(Record));
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_CONFIG_RECEIPT, dwSlot, 0, 0, adwWords, 2);
}

NTSTATUS StoreIsdnStreamReceipt(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(lpbPacket);
  UNREFERENCED_PARAMETER(dwSize);
  return STATUS_SUCCESS;
}
