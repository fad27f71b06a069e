/*
 * Wraps kernel services for timing, guarded reads, user memory, IRP cancellation and symbolic
 * links. The IRP helpers form a chain: dwSetIrpCancelRoutine arms a waiting IRP, lpTakeWaitingIrp
 * disarms it and empties its slot, and CompleteIrp finishes it. The cancel routine pointer decides
 * who completes: whoever takes it out of the IRP owns the completion.
 */
#include "kernel_utils.h"

#include <qk/probe.h>

#include "monitor_log.h"

void BusyWaitMs(ULONG dwMilliseconds) {
  LARGE_INTEGER liFrequency;
  const LARGE_INTEGER liStart = KeQueryPerformanceCounter(&liFrequency);
  const LONG64 qwTarget = static_cast<LONG64>(dwMilliseconds) * 1000;
  while (dwGetElapsedMicroseconds(static_cast<ULONG64>(liStart.QuadPart)) < qwTarget) {
  }
}

NTSTATUS dwSleepMs(ULONG dwMilliseconds) {
  LARGE_INTEGER liInterval;
  // A negative interval is relative to now, in units of 100 ns: 5 ms becomes -50000.
  liInterval.QuadPart = -static_cast<LONGLONG>(dwMilliseconds) * 10000;
  return KeDelayExecutionThread(KernelMode, FALSE, &liInterval);
}

LONG64 dwGetElapsedMicroseconds(ULONG64 qwStamp) {
  LARGE_INTEGER liFrequency;
  const LARGE_INTEGER liNow = KeQueryPerformanceCounter(&liFrequency);
  // Multiplying first keeps the fraction: 30 counts at 10000000 per second give 3 microseconds,
  // where dividing first would give 0.
  return (liNow.QuadPart - static_cast<LONG64>(qwStamp)) * 1000000 / liFrequency.QuadPart;
}

ULONG dwProbeUserPointer(const void* lpUserAddress) {
  ULONG dwWord;
  return NT_SUCCESS(qk::ProbeRead(lpUserAddress, sizeof(dwWord), &dwWord)) ? 1 : 0;
}

PVOID lpGetDeviceExtension(PDEVICE_OBJECT lpDevice) {
  // Only the two words needed are read: the I/O manager updates other fields meanwhile.
  ULONG dwType;
  PVOID lpExtension;
  if (lpDevice == nullptr || !qk::ProbeKernelRead(&lpDevice->DeviceType, sizeof(dwType), &dwType) ||
      dwType != FILE_DEVICE_QUILLMX ||
      !qk::ProbeKernelRead(&lpDevice->DeviceExtension, sizeof(lpExtension), &lpExtension)) {
    return nullptr;
  }
  ULONG dwTag;
  // The tag's value is dropped here; the read shows that the head of the extension is readable
  // before dwGetDeviceTag dereferences it.
  if (lpExtension == nullptr || !qk::ProbeKernelRead(lpExtension, sizeof(dwTag), &dwTag)) {
    return nullptr;
  }
  return lpExtension;
}

ULONG dwGetDeviceTag(PDEVICE_OBJECT lpDevice) {
  const PVOID lpExtension = lpGetDeviceExtension(lpDevice);
  return lpExtension != nullptr ? *static_cast<const ULONG*>(lpExtension) : 0;
}

PMDL lpLockUserBuffer(PVOID lpUserAddress, ULONG dwSize, LOCK_OPERATION Access) {
  PMDL lpMdl = IoAllocateMdl(lpUserAddress, dwSize, FALSE, FALSE, nullptr);
  if (lpMdl == nullptr) {
    LogPrintf("ERROR> 'lpLockUserBuffer'. Error call 'IoAllocateMdl'. dwSizeInBytes=%d", dwSize);
    return nullptr;
  }
  // Pages must be locked before they are mapped, and each failure undoes just the steps already
  // done.
  if (!NT_SUCCESS(qk::ProbeAndLockPages(lpMdl, UserMode, Access))) {
    IoFreeMdl(lpMdl);
    return nullptr;
  }
  if (MmMapLockedPagesSpecifyCache(lpMdl, KernelMode, MmCached, nullptr, FALSE, HighPagePriority) == nullptr) {
    LogPrintf("ERROR>'lpLockUserBuffer'. Error call 'MmMapLockedPagesSpecifyCache'. dwSizeInBytes=%d", dwSize);
    MmUnlockPages(lpMdl);
    IoFreeMdl(lpMdl);
    return nullptr;
  }
  return lpMdl;
}

void UnlockUserBuffer(PMDL lpMdl) {
  if (lpMdl == nullptr) {
    return;
  }
  // Undone in reverse order: the mapping goes before the pages are unlocked, and the MDL that
  // describes both goes last.
  MmUnmapLockedPages(lpMdl->MappedSystemVa, lpMdl);
  MmUnlockPages(lpMdl);
  IoFreeMdl(lpMdl);
}

NTSTATUS dwSetIrpCancelRoutine(PIRP lpIrp, PDRIVER_CANCEL lpfnCancel) {
  KIRQL Irql;
  IoAcquireCancelSpinLock(&Irql);
  IoSetCancelRoutine(lpIrp, lpfnCancel);
  NTSTATUS dwStatus = STATUS_SUCCESS;
  // A cancel that came before the routine was set found nothing to call. Without this test such an
  // IRP would go on waiting with nobody to end it.
  if (lpIrp->Cancel && IoSetCancelRoutine(lpIrp, nullptr) != nullptr) {
    dwStatus = STATUS_CANCELLED;
  }
  IoReleaseCancelSpinLock(Irql);
  return dwStatus;
}

BOOLEAN ClearIrpCancelRoutine(PIRP lpIrp) {
  KIRQL Irql;
  IoAcquireCancelSpinLock(&Irql);
  const BOOLEAN blTaken = IoSetCancelRoutine(lpIrp, nullptr) != nullptr;
  IoReleaseCancelSpinLock(Irql);
  return blTaken;
}

PIRP lpTakeWaitingIrp(PIRP* lppIrp) {
  PIRP lpIrp = *lppIrp;
  // When a cancel has the IRP, the slot is left as it is.
  if (lpIrp == nullptr || !ClearIrpCancelRoutine(lpIrp)) {
    return nullptr;
  }
  *lppIrp = nullptr;
  return lpIrp;
}

void CompleteIrp(PIRP lpIrp, NTSTATUS dwStatus, ULONG_PTR dwInformation) {
  lpIrp->IoStatus.Status = dwStatus;
  lpIrp->IoStatus.Information = dwInformation;
  IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
}

NTSTATUS dwCreateSymbolicLink(PCWSTR lpszDeviceName, PCWSTR lpszLinkName,
                              TCountedName<QUILLMX_LINK_NAME_BYTES>* lpLink) {
  lpLink->usName.Buffer = lpLink->awBuffer;
  lpLink->usName.Length = 0;
  // The fixed size makes the append fail on a link name that is too long instead of running past
  // the buffer.
  lpLink->usName.MaximumLength = sizeof(lpLink->awBuffer);
  NTSTATUS dwStatus = RtlAppendUnicodeToString(&lpLink->usName, lpszLinkName);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  UNICODE_STRING usDevice;
  RtlInitUnicodeString(&usDevice, lpszDeviceName);
  // The result is ignored because usually no old link exists; one left behind would make the
  // creation fail with a name collision.
  IoDeleteSymbolicLink(&lpLink->usName);
  return IoCreateUnprotectedSymbolicLink(&lpLink->usName, &usDevice);
}
