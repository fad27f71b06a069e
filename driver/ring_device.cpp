/*
 * Runs the life of a named device that has one record ring and one parked read: create, open,
 * pend, close and delete. InitSideDevice must come first, since the later steps take the locks it
 * sets up. The fast mutex keeps open and close apart, while the spin lock guards the ring, the
 * open flag and the parked read. A parked read leaves through lpTakePendingRead or through
 * RingReadCancelRoutine, whichever gets the IRP's cancel routine first.
 */
#include "ring_device.h"

#include "kernel_utils.h"

void InitSideDevice(TSideDevice* lpSide) {
  ExInitializeFastMutex(&lpSide->fmMutex);
  KeInitializeSpinLock(&lpSide->slLock);
  lpSide->lpContext = nullptr;
}

NTSTATUS dwCreateRingDevice(TMainExt* lpMainExt, TSideDevice* lpSide, ULONG dwTag, PCWSTR lpszDeviceName,
                            PCWSTR lpszDosName, BOOLEAN blExclusive, PBOOLEAN lpblLinkFailed) {
  if (lpblLinkFailed != nullptr) {
    *lpblLinkFailed = FALSE;
  }
  UNICODE_STRING usDevice;
  RtlInitUnicodeString(&usDevice, lpszDeviceName);
  PDEVICE_OBJECT lpDevice = nullptr;
  NTSTATUS dwStatus = IoCreateDevice(lpMainExt->lpDriverObject, sizeof(TRingDeviceContext), &usDevice,
                                     FILE_DEVICE_QUILLMX, 0, blExclusive, &lpDevice);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  auto* lpContext = static_cast<TRingDeviceContext*>(lpDevice->DeviceExtension);
  RtlZeroMemory(lpContext, sizeof(*lpContext));
  lpContext->dwTag = dwTag;
  lpContext->lpDriverObject = lpMainExt->lpDriverObject;
  lpContext->lpDeviceObject = lpDevice;
  lpContext->lpMainExt = lpMainExt;
  lpContext->lpSide = lpSide;
  // Buffered I/O makes the I/O manager supply the system buffer that lpGetSystemBuffer returns.
  lpDevice->Flags |= DO_BUFFERED_IO;

  dwStatus = dwCreateSymbolicLink(lpszDeviceName, lpszDosName, &lpContext->DosName);
  if (!NT_SUCCESS(dwStatus)) {
    if (lpblLinkFailed != nullptr) {
      *lpblLinkFailed = TRUE;
    }
    // The extension goes with the device; lpSide->lpContext has not been set yet, so no pointer to
    // it is left behind.
    IoDeleteDevice(lpDevice);
    return dwStatus;
  }
  lpDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  // Published last, with release order, so that a reader that loads the pointer with acquire sees
  // the filled context.
  __atomic_store_n(&lpSide->lpContext, lpContext, __ATOMIC_RELEASE);
  return STATUS_SUCCESS;
}

void DeleteRingDevice(TSideDevice* lpSide) {
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr) {
    return;
  }
  {
    // Clearing the pointer under the spin lock waits out a holder that is still using the context;
    // the device is deleted after the lock is dropped.
    TSideDeviceLock lock(lpSide);
    __atomic_store_n(&lpSide->lpContext, nullptr, __ATOMIC_RELEASE);
  }
  IoDeleteSymbolicLink(&lpContext->DosName.usName);
  IoDeleteDevice(lpContext->lpDeviceObject);
}

NTSTATUS dwOpenRingDevice(TSideDevice* lpSide, ULONG dwRingSize) {
  TRingDeviceContext* lpContext = lpSide->lpContext;
  // Declared before the spin lock guard below, so it is released after it: the mutex must be
  // released at APC_LEVEL, not at DISPATCH_LEVEL.
  TSideDeviceMutex mutex(lpSide);
  if (lpContext->blOpen) {
    return STATUS_DEVICE_BUSY;
  }
  TMemBlock mbRing;
  if (dwOpenMemBlock(&mbRing, dwRingSize) == 0) {
    return STATUS_NO_MEMORY;
  }
  TSideDeviceLock lock(lpSide);
  // The block's ownership passes to the context here; CloseRingDevice detaches and frees it.
  lpContext->mbRing = mbRing;
  lpContext->dwDroppedRecords = 0;
  __atomic_store_n(&lpContext->blOpen, TRUE, __ATOMIC_RELAXED);
  return STATUS_SUCCESS;
}

void CloseRingDevice(TSideDevice* lpSide, NTSTATUS dwReadStatus, TRingCopyFn lpfnCopy) {
  TRingDeviceContext* lpContext = lpSide->lpContext;
  TSideDeviceMutex mutex(lpSide);
  PIRP lpIrp;
  ULONG dwCopied = 0;
  TMemBlock mbRing;
  {
    TSideDeviceLock lock(lpSide);
    lpIrp = lpTakePendingRead(lpContext);
    if (lpIrp != nullptr && NT_SUCCESS(dwReadStatus)) {
      // The copy function runs under the spin lock, at DISPATCH_LEVEL, so it must not wait or
      // touch pageable memory. With a failure status it is skipped and the read completes with 0
      // bytes.
      dwCopied = lpfnCopy(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength);
    }
    __atomic_store_n(&lpContext->blOpen, FALSE, __ATOMIC_RELAXED);
    mbRing = DetachMemBlock(&lpContext->mbRing);
  }
  if (lpIrp != nullptr) {
    CompleteIrp(lpIrp, dwReadStatus, dwCopied);
  }
  CloseMemBlock(&mbRing);
}

NTSTATUS dwPendRingRead(TRingDeviceContext* lpContext, PIRP lpIrp, ULONG dwLength) {
  // If a cancel strikes right after this, RingReadCancelRoutine waits for the spin lock the caller
  // holds, so it finds the IRP already marked and stored. On failure nothing has been stored and
  // nothing needs undoing.
  const NTSTATUS dwStatus = dwSetIrpCancelRoutine(lpIrp, RingReadCancelRoutine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  IoMarkIrpPending(lpIrp);
  lpContext->lpPendingIrp = lpIrp;
  lpContext->dwPendingLength = dwLength;
  return STATUS_PENDING;
}

PIRP lpTakePendingRead(TRingDeviceContext* lpContext) { return lpTakeWaitingIrp(&lpContext->lpPendingIrp); }

void RingReadCancelRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  // The system cancel lock is dropped before the device's spin lock is taken, so the two are not
  // nested here.
  IoReleaseCancelSpinLock(lpIrp->CancelIrql);
  const ULONG dwTag = dwGetDeviceTag(lpDevice);
  if (dwTag >= DEVICE_TAG_MONITOR && dwTag <= DEVICE_TAG_ISDN_STREAM) {
    auto* lpContext = static_cast<TRingDeviceContext*>(lpDevice->DeviceExtension);
    TSideDeviceLock lock(lpContext->lpSide);
    // A different IRP in the slot is left alone.
    if (lpContext->lpPendingIrp == lpIrp) {
      lpContext->lpPendingIrp = nullptr;
    }
  }
  CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
}

ULONG dwCopyLengthRecords(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, ULONG dwHeaderSize) {
  ULONG dwCopied = 0;
  for (ULONG dwRecords = 0; dwRecords < RING_READ_MAX_RECORDS; ++dwRecords) {
    ULONG dwLength;
    if (dwGetMemBlockUsed(lpRing) < dwHeaderSize || !blPeekMemBlockLength(lpRing, &dwLength)) {
      break;
    }
    // The length must be strictly below the room left: with room 100, records of 40 and 40 are
    // copied, but a following 20 is not, as 20 >= 100 - 80. So dwCopied stays below dwRoom and the
    // subtraction cannot wrap.
    if (dwLength < dwHeaderSize || dwLength >= dwRoom - dwCopied) {
      break;
    }
    if (ReadMemBlock(lpRing, lpbOut + dwCopied, dwLength, TRUE) == 0) {
      break;
    }
    dwCopied += dwLength;
  }
  return dwCopied;
}

NTSTATUS dwReadLogRecords(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, PULONG lpdwCopied) {
  *lpdwCopied = dwCopyLengthRecords(lpRing, lpbOut, dwRoom, LOG_HEADER_SIZE);
  // A 100-byte record therefore needs a buffer of at least 101 bytes. An empty ring is a success
  // with 0 bytes.
  if (*lpdwCopied == 0 && dwGetMemBlockUsed(lpRing) >= LOG_HEADER_SIZE) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  return STATUS_SUCCESS;
}
