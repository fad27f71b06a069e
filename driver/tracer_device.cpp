#include "tracer_device.h"

#include <quill/device_names.h>

#include "ring_device.h"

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
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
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
