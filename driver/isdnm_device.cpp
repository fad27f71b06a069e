#include "isdnm_device.h"

#include <quill/device_names.h>
#include <quill/hpi_header.h>
#include <quill/isdnm_records.h>
#include <quill/log_records.h>

#include "monitor_log.h"
#include "process_context.h"
#include "ring_device.h"

namespace {

constexpr ULONG kMaxRounds = 8192;
constexpr ULONG kQuietTicks = 10;  // a waiting reader gets what the ring holds after these

// Whole records (each headed by TIsdnmMessageHeader, its length raised to a multiple of 4)
// while each is shorter than the room left.
ULONG dwGetIsdnmData(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom) {
  if (lpbOut == nullptr || dwRoom == 0) {
    return 0;
  }
  TMemBlock* lpRing = &lpContext->mbRing;
  ULONG dwCopied = 0;
  ULONG dwRounds = 0;
  for (; dwRounds < kMaxRounds; ++dwRounds) {
    ULONG dwLength;
    if (dwGetMemBlockUsed(lpRing) <= ISDNM_HEADER_SIZE || !blPeekMemBlockLength(lpRing, &dwLength)) {
      break;
    }
    dwLength = (dwLength + 3) & ~3u;
    if (dwLength <= ISDNM_HEADER_SIZE || dwLength >= dwRoom - dwCopied ||
        ReadMemBlock(lpRing, lpbOut + dwCopied, dwLength, TRUE) == 0) {
      break;
    }
    dwCopied += dwLength;
  }
  if (dwRounds == kMaxRounds) {
    LogPrintf("ERROR>'dwGetIsdnmData'. dwBugCheckCounter>= 1024*8.");
  }
  return dwCopied;
}

}  // namespace

NTSTATUS dwCreateIsdnmDevice(TMainExt* lpMainExt) {
  return dwCreateRingDevice(lpMainExt, &lpMainExt->Isdnm, DEVICE_TAG_ISDNM, QUILLMX_ISDNM_DEVICE_NAME,
                            QUILLMX_ISDNM_DOS_NAME, FALSE);
}

NTSTATUS dwOpenIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp) {
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  ULONG dwFree;
  {
    TSideDeviceMutex mutex(lpSide);
    if (lpContext->blOpen) {
      return STATUS_DEVICE_BUSY;
    }
    NTSTATUS dwStatus = dwAddProcessContext(lpMainExt, lpIrp);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    TMemBlock mbRing;
    if (dwOpenMemBlock(&mbRing, ISDNM_RING_SIZE) == 0) {
      RemoveProcessContext(lpMainExt, lpIrp);
      return STATUS_NO_MEMORY;
    }
    TSideDeviceLock lock(lpSide);
    lpContext->mbRing = mbRing;
    lpContext->dwTickCount = 0;
    __atomic_store_n(&lpContext->blOpen, TRUE, __ATOMIC_RELAXED);
    dwFree = dwGetMemBlockFree(&lpContext->mbRing);
  }
  LogPrintf("ISDNM device open success, FreeSize of MemBlock=%d", dwFree);
  return STATUS_SUCCESS;
}

void CloseIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp) {
  CloseRingDevice(&lpMainExt->Isdnm, STATUS_SUCCESS, dwGetIsdnmData);
  RemoveProcessContext(lpMainExt, lpIrp);
  LogPrintf("ISDNM device close success..");
}

NTSTATUS dwIsdnmDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_DEVICE_NOT_READY;
  }
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  PUCHAR lpbBuffer = lpGetSystemBuffer(lpIrp);
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
  if (lpContext->lpPendingIrp != nullptr) {
    return STATUS_DEVICE_BUSY;
  }
  if (dwLength == 0) {
    EmptyMemBlock(&lpContext->mbRing);
    return STATUS_SUCCESS;
  }
  if (lpbBuffer == nullptr || dwLength <= ISDNM_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  if (dwGetMemBlockUsed(&lpContext->mbRing) <= dwLength && blMayPend(lpIrp)) {
    return dwPendRingRead(lpContext, lpIrp, dwLength);
  }
  lpIrp->IoStatus.Information = dwGetIsdnmData(lpContext, lpbBuffer, dwLength);
  return STATUS_SUCCESS;
}

NTSTATUS dwIsdnmDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  UNREFERENCED_PARAMETER(lpIrp);
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_DEVICE_NOT_READY;
  }
  if (dwLength < ISDNM_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  // Command records reach the boards through the board command queue, which serves
  // running boards only.
  return STATUS_NOT_IMPLEMENTED;
}

void DispatchIsdnmMessage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr) {
    return;
  }
  if (dwSize < HPI_HEADER_SIZE + sizeof(ULONG)) {
    LogPrintf("ERROR> 'DispatchIsdnmMessage'. Incorrect message size=%d", dwSize);
    return;
  }
  const ULONG dwPadded = (dwSize + 3) & ~3u;
  const TIsdnmMessageHeader Header{ISDNM_HEADER_SIZE + dwSize, LOG_MESSAGE_MEDIA, dwSlot, lpbPacket[14]};
  PIRP lpIrp = nullptr;
  ULONG dwCopied = 0;
  BOOLEAN blOverflow = FALSE;
  BOOLEAN blWriteFailed = FALSE;
  {
    TSideDeviceLock lock(lpSide);
    if (!lpContext->blOpen) {
      return;
    }
    TMemBlock* lpRing = &lpContext->mbRing;
    if (dwGetMemBlockFree(lpRing) <= ISDNM_HEADER_SIZE + dwPadded) {
      blOverflow = TRUE;
    } else if (_dwWriteMemBlock(lpRing, &Header, sizeof(Header), 0) == 0 ||
               _dwWriteMemBlock(lpRing, lpbPacket, dwPadded, 1) == 0) {
      DiscardStagedMemBlock(lpRing);
      blWriteFailed = TRUE;
    } else if (lpContext->lpPendingIrp != nullptr && dwGetMemBlockUsed(lpRing) >= lpContext->dwPendingLength) {
      lpIrp = lpTakePendingRead(lpContext);
      if (lpIrp != nullptr) {
        dwCopied = dwGetIsdnmData(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength);
      }
    }
    lpContext->dwTickCount = 0;
  }
  if (lpIrp != nullptr) {
    CompleteRingIrp(lpIrp, STATUS_SUCCESS, dwCopied);
  }
  if (blOverflow) {
    LogPrintf("ERROR> 'DispatchIsdnmMessage'. ISDNM read message buffer overflow.");
  } else if (blWriteFailed) {
    LogPrintf("ERROR> 'DispatchIsdnmMessage'. Error call '_dwWriteMemBlock'.");
  }
}

void IsdnmDeviceTick(TMainExt* lpMainExt) {
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr) {
    return;
  }
  PIRP lpIrp = nullptr;
  ULONG dwCopied = 0;
  {
    TSideDeviceLock lock(lpSide);
    if (!lpContext->blOpen || ++lpContext->dwTickCount < kQuietTicks ||
        dwGetMemBlockUsed(&lpContext->mbRing) == 0) {
      return;
    }
    lpIrp = lpTakePendingRead(lpContext);
    if (lpIrp != nullptr) {
      dwCopied = dwGetIsdnmData(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength);
    }
    lpContext->dwTickCount = 0;
  }
  if (lpIrp != nullptr) {
    CompleteRingIrp(lpIrp, STATUS_SUCCESS, dwCopied);
  }
}
