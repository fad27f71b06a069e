#include "monitor_device.h"

#include <quill/device_names.h>

#include "monitor_log.h"
#include "pnp_device.h"

namespace {

NTSTATUS dwReadMonitorRecords(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom, PULONG lpdwCopied) {
  return dwReadLogRecords(&lpContext->mbRing, lpbOut, dwRoom, lpdwCopied);
}

void LogBoardInventory(const TBoard* lpBoard) {
  LogPrintf("INFO> Board has been opened. Handle=%d", lpBoard->dwHandle);
  LogDeviceTypeName(lpBoard->dwBoardType);
  const ULONG dwVersion = lpBoard->ImageVersion;
  // The top two fields are 4 bits each, the third 8 and the last 16 in hex: 0x12345678 is logged
  // as 1.2.52.5678.
  LogPrintf("INFO> ImageVersion= %d.%d.%d.%X", dwVersion >> 28, (dwVersion >> 24) & 0xF, (dwVersion >> 16) & 0xFF,
            dwVersion & 0xFFFF);
  LogPrintf("INFO> HardwareVersion= %0X", lpBoard->dwHardwareVersion);
  if (lpBoard->dwAtticCount == 0) {
    return;
  }
  LogPrintf("INFO> Attic table");
  for (ULONG i = 0; i < lpBoard->dwAtticCount && i < QUILLMX_MAX_ATTICS; ++i) {
    const TAtticEntry& Attic = lpBoard->Attics[i];
    LogPrintf("INFO> Attic type '%s'.Pos=%d, ID=%0X", lpszGetAtticTypeName(Attic.dwType), Attic.dwPosition,
              Attic.dwID);
  }
}

void LogDriverInventory(TMainExt* lpMainExt) {
  LogPnpInventory(lpMainExt);
  for (const TBoard& Board : lpMainExt->Boards) {
    if (Board.dwHandle < QUILLMX_MAX_BOARDS) {
      LogBoardInventory(&Board);
    }
  }
}

}  // namespace

NTSTATUS dwCreateMonitorDevice(TMainExt* lpMainExt) {
  return dwCreateRingDevice(lpMainExt, &lpMainExt->Monitor, DEVICE_TAG_MONITOR, QUILLMX_MONITOR_DEVICE_NAME,
                            QUILLMX_MONITOR_DOS_NAME, TRUE);
}

NTSTATUS dwOpenMonitorDevice(TMainExt* lpMainExt) {
  const NTSTATUS dwStatus = dwOpenRingDevice(&lpMainExt->Monitor, MONITOR_RING_SIZE);
  // Has to follow the open, since log records are dropped while the monitor is closed.
  if (NT_SUCCESS(dwStatus)) {
    LogDriverInventory(lpMainExt);
  }
  return dwStatus;
}

void CloseMonitorDevice(TMainExt* lpMainExt) { CloseRingDevice(&lpMainExt->Monitor, STATUS_CANCELLED, nullptr); }

NTSTATUS dwMonitorDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  TSideDevice* lpSide = &lpMainExt->Monitor;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  PUCHAR lpbBuffer = lpGetSystemBuffer(lpIrp);
  // The mutex comes first: once the spin lock has raised the IRQL to DISPATCH_LEVEL, a mutex can
  // no longer be waited for.
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
  // One read can pend at a time; a second is refused and does not take its records.
  if (lpContext->lpPendingIrp != nullptr) {
    return STATUS_DEVICE_BUSY;
  }
  if (lpbBuffer == nullptr || dwLength < LOG_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  if (dwGetMemBlockUsed(&lpContext->mbRing) == 0 && blMayPend(lpIrp)) {
    return dwPendRingRead(lpContext, lpIrp, dwLength);
  }
  ULONG dwCopied;
  const NTSTATUS dwStatus = dwReadMonitorRecords(lpContext, lpbBuffer, dwLength, &dwCopied);
  lpIrp->IoStatus.Information = dwCopied;
  return dwStatus;
}

BOOLEAN blIsMonitorOpen(const TMainExt* lpMainExt) {
  // The answer may be out of date by the time it is used, so an append tests the open flag again
  // under the lock.
  const TRingDeviceContext* lpContext = __atomic_load_n(&lpMainExt->Monitor.lpContext, __ATOMIC_ACQUIRE);
  return lpContext != nullptr && __atomic_load_n(&lpContext->blOpen, __ATOMIC_RELAXED);
}

PIRP lpCompleteMonitorRead(TRingDeviceContext* lpContext) {
  PIRP lpIrp = lpTakePendingRead(lpContext);
  if (lpIrp == nullptr) {
    return nullptr;
  }
  ULONG dwCopied;
  // Status and byte count are set here, so the caller has only to complete the request.
  lpIrp->IoStatus.Status = dwReadMonitorRecords(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength,
                                                &dwCopied);
  lpIrp->IoStatus.Information = dwCopied;
  return lpIrp;
}

BOOLEAN blAppendMonitorRecord(TRingDeviceContext* lpContext, const UCHAR* lpbRecord, ULONG dwLength,
                              BOOLEAN blText, PIRP* lpIrpToComplete) {
  *lpIrpToComplete = nullptr;
  if (!lpContext->blOpen) {
    return FALSE;
  }
  TMemBlock* lpRing = &lpContext->mbRing;
  BOOLEAN blStored = _dwWriteMemBlock(lpRing, lpbRecord, dwLength, 1) != 0;
  // The ring is full. Filling the pending read takes records out of it, which may make room for a
  // second try; without a pending read the record is lost.
  if (!blStored) {
    *lpIrpToComplete = lpCompleteMonitorRead(lpContext);
    if (*lpIrpToComplete != nullptr) {
      blStored = _dwWriteMemBlock(lpRing, lpbRecord, dwLength, 1) != 0;
    }
  }
  // A text record completes the pending read at once. Word records gather until they could fill
  // the reader's buffer: with a pending length of 4096, the read waits until 4096 bytes are used
  // or a text record or flush comes.
  if (*lpIrpToComplete == nullptr && lpContext->lpPendingIrp != nullptr &&
      (blText || !blStored || dwGetMemBlockUsed(lpRing) >= lpContext->dwPendingLength)) {
    *lpIrpToComplete = lpCompleteMonitorRead(lpContext);
  }
  return blStored;
}
