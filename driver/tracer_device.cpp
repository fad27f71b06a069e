/*
 * Turns DSP packets into time-stamped log records in a ring and hands them to a single reader.
 * WriteTracerRecord builds each record and stores it under the side device's spin lock, while
 * dwTracerDeviceRead either copies records out at once or leaves its IRP pending. A pending read
 * is finished by the writer, when enough bytes have gathered or the ring is full, or by
 * FlushTracer with whatever waits. The IRP is taken out of the context under the lock and
 * completed after the lock is released.
 */
#include "tracer_device.h"

#include <quill/device_names.h>

#include "monitor_log.h"
#include "ring_device.h"

namespace {

// The pending read with the records that wait (caller holds the spin lock); null when none.
PIRP lpCompleteTracerRead(TRingDeviceContext* lpContext) {
  // Fills in the IRP's status and byte count but does not complete it: the caller does that once
  // it has left the spin lock.
  PIRP lpIrp = lpTakePendingRead(lpContext);
  if (lpIrp == nullptr) {
    return nullptr;
  }
  ULONG dwCopied;
  lpIrp->IoStatus.Status = dwReadLogRecords(&lpContext->mbRing, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength,
                                            &dwCopied);
  lpIrp->IoStatus.Information = dwCopied;
  return lpIrp;
}

// Builds the trace record in the context's word area; its length.
ULONG dwBuildTraceRecord(TRingDeviceContext* lpContext, ULONG dwBoard, const UCHAR* lpbPacket, ULONG dwBytes) {
  // The payload is rounded up to whole 32-bit words, so 10 bytes take 12. The record length counts
  // the padding too.
  const ULONG dwPayload = (dwBytes + 3) & ~3u;
  UCHAR* lpbArea = lpContext->abWordRecord;
  // Clears the padding bytes and the header fields not set below, which would otherwise carry data
  // of the previous record, as the area is reused.
  RtlZeroMemory(lpbArea, LOG_HEADER_SIZE + dwPayload);
  auto* lpHeader = reinterpret_cast<TLogMessageHeader*>(lpbArea);
  LARGE_INTEGER liNow;
  KeQuerySystemTime(&liNow);
  lpHeader->dwLenInBytes = LOG_HEADER_SIZE + dwPayload;
  lpHeader->dwMedia = LOG_MESSAGE_MEDIA;
  lpHeader->dwMajor = LOG_MAJOR_DSP_TRACE;
  lpHeader->qwTime = static_cast<ULONG64>(liNow.QuadPart);
  lpHeader->dwBoard = dwBoard;
  RtlCopyMemory(lpbArea + LOG_HEADER_SIZE, lpbPacket, dwBytes);
  return LOG_HEADER_SIZE + dwPayload;
}

}  // namespace

NTSTATUS dwCreateTracerDevice(TMainExt* lpMainExt) {
  return dwCreateRingDevice(lpMainExt, &lpMainExt->Tracer, DEVICE_TAG_TRACER, QUILLMX_TRACER_DEVICE_NAME,
                            QUILLMX_TRACER_DOS_NAME, TRUE);
}

NTSTATUS dwOpenTracerDevice(TMainExt* lpMainExt) {
  if (lpMainExt->Tracer.lpContext == nullptr) {
    return STATUS_ACCESS_VIOLATION;
  }
  return dwOpenRingDevice(&lpMainExt->Tracer, TRACER_RING_SIZE);
}

void CloseTracerDevice(TMainExt* lpMainExt) { CloseRingDevice(&lpMainExt->Tracer, STATUS_CANCELLED, nullptr); }

NTSTATUS dwTracerDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  TSideDevice* lpSide = &lpMainExt->Tracer;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  PUCHAR lpbBuffer = lpGetSystemBuffer(lpIrp);
  // Declared in this order, the spin lock is released before the mutex on every return.
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
  // The context holds one pending IRP, so a second read is turned away rather than replacing the
  // first.
  if (lpContext->lpPendingIrp != nullptr) {
    return STATUS_DEVICE_BUSY;
  }
  if (lpbBuffer == nullptr || dwLength < LOG_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  if (dwGetMemBlockUsed(&lpContext->mbRing) < dwLength && blMayPend(lpIrp)) {
    return dwPendRingRead(lpContext, lpIrp, dwLength);
  }
  ULONG dwCopied;
  const NTSTATUS dwStatus = dwReadLogRecords(&lpContext->mbRing, lpbBuffer, dwLength, &dwCopied);
  lpIrp->IoStatus.Information = dwCopied;
  return dwStatus;
}

void WriteTracerRecord(TMainExt* lpMainExt, ULONG dwBoard, const UCHAR* lpbPacket, ULONG dwBytes) {
  TSideDevice* lpSide = &lpMainExt->Tracer;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  // A cheap test without the lock, so that a closed tracer costs little per packet. It decides
  // nothing for good: blOpen is read again under the lock.
  if (lpContext == nullptr || dwBytes >= TRACER_MAX_PACKET || !__atomic_load_n(&lpContext->blOpen, __ATOMIC_RELAXED)) {
    return;
  }
  PIRP lpIrp = nullptr;
  BOOLEAN blStored = FALSE;
  {
    TSideDeviceLock lock(lpSide);
    if (!lpContext->blOpen) {
      return;
    }
    const ULONG dwLength = dwBuildTraceRecord(lpContext, dwBoard, lpbPacket, dwBytes);
    TMemBlock* lpRing = &lpContext->mbRing;
    // When the ring has no room, a pending read is filled from it first, and the record is tried
    // once more in the space that frees.
    blStored = _dwWriteMemBlock(lpRing, lpContext->abWordRecord, dwLength, 1) != 0;
    if (!blStored) {
      lpIrp = lpCompleteTracerRead(lpContext);
      blStored = lpIrp != nullptr && _dwWriteMemBlock(lpRing, lpContext->abWordRecord, dwLength, 1) != 0;
    }
    // Skipped when the full ring already used up the pending read, so one call takes out at most
    // one IRP.
    if (lpIrp == nullptr && lpContext->lpPendingIrp != nullptr &&
        dwGetMemBlockUsed(lpRing) >= lpContext->dwPendingLength) {
      lpIrp = lpCompleteTracerRead(lpContext);
    }
  }
  if (lpIrp != nullptr) {
    // Done outside the lock because completion can run other code that enters the driver again.
    IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  }
  if (!blStored) {
    LogPrintf("ERROR> Tracer buffer overflow");
  }
}

void FlushTracer(TMainExt* lpMainExt) {
  TSideDevice* lpSide = &lpMainExt->Tracer;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr) {
    return;
  }
  PIRP lpIrp = nullptr;
  {
    TSideDeviceLock lock(lpSide);
    // An empty ring leaves the read pending instead of completing it with no data.
    if (lpContext->blOpen && dwGetMemBlockUsed(&lpContext->mbRing) != 0) {
      lpIrp = lpCompleteTracerRead(lpContext);
    }
  }
  if (lpIrp != nullptr) {
    IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  }
}
