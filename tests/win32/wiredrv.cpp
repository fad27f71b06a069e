#include <wdm.h>

#include "qk/loader.h"
#include "testdriver.h"
#include "wiredrv.h"

namespace {

constexpr size_t kRingSize = 4096;

struct WireExtension {
  KSPIN_LOCK lock;
  PIRP pendingRead;
  size_t fill;
  UCHAR ring[kRingSize];
};

PDEVICE_OBJECT gDevice;
PDRIVER_OBJECT gDriver;

WireExtension* Ext(PDEVICE_OBJECT device) { return static_cast<WireExtension*>(device->DeviceExtension); }

// Moves up to `length` queued bytes into `buffer` (under the lock).
size_t Take(WireExtension* ext, PVOID buffer, size_t length) {
  size_t n = length < ext->fill ? length : ext->fill;
  RtlCopyMemory(buffer, ext->ring, n);
  RtlMoveMemory(ext->ring, ext->ring + n, ext->fill - n);
  ext->fill -= n;
  return n;
}

VOID CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  WireExtension* ext = Ext(device);
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
  if (ext->pendingRead == irp) ext->pendingRead = nullptr;
  KeReleaseInStackQueuedSpinLock(&handle);
  TdComplete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  WireExtension* ext = Ext(device);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
  if (ext->fill || !(irp->Flags & IRP_DEFER_IO_COMPLETION)) {
    size_t n = Take(ext, irp->AssociatedIrp.SystemBuffer, length);
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_SUCCESS, n);
  }
  if (ext->pendingRead) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_DEVICE_BUSY, 0);
  }
  IoSetCancelRoutine(irp, CancelRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_CANCELLED, 0);
  }
  IoMarkIrpPending(irp);
  ext->pendingRead = irp;
  KeReleaseInStackQueuedSpinLock(&handle);
  return STATUS_PENDING;
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
  WireExtension* ext = Ext(device);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
  size_t n = length < kRingSize - ext->fill ? length : kRingSize - ext->fill;
  RtlCopyMemory(ext->ring + ext->fill, irp->AssociatedIrp.SystemBuffer, n);
  ext->fill += n;
  PIRP read = ext->pendingRead;
  size_t got = 0;
  if (read && IoSetCancelRoutine(read, nullptr)) {
    ext->pendingRead = nullptr;
    got = Take(ext, read->AssociatedIrp.SystemBuffer, IoGetCurrentIrpStackLocation(read)->Parameters.Read.Length);
  } else {
    read = nullptr;
  }
  KeReleaseInStackQueuedSpinLock(&handle);
  if (read) TdComplete(read, STATUS_SUCCESS, got);
  return TdComplete(irp, STATUS_SUCCESS, n);
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG in = sp->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = sp->Parameters.DeviceIoControl.OutputBufferLength;
  switch (sp->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_WIRE_ECHO:
      if (out < in) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      return TdComplete(irp, STATUS_SUCCESS, in);  // the system buffer already holds the input
    case IOCTL_WIRE_CALLER: {
      if (out < sizeof(WireCaller)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      auto* caller = static_cast<WireCaller*>(irp->AssociatedIrp.SystemBuffer);
      caller->processId = reinterpret_cast<uint64_t>(PsGetCurrentProcessId());
      caller->is32bit = IoIs32bitProcess(irp) ? 1 : 0;
      caller->reserved = 0;
      return TdComplete(irp, STATUS_SUCCESS, sizeof(WireCaller));
    }
    case IOCTL_WIRE_PENDING: {
      if (out < sizeof(ULONG)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      WireExtension* ext = Ext(device);
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
      *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) = ext->pendingRead ? 1 : 0;
      KeReleaseInStackQueuedSpinLock(&handle);
      return TdComplete(irp, STATUS_SUCCESS, sizeof(ULONG));
    }
    default:
      return TdComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

constexpr PCWSTR kLinkName = u"\\DosDevices\\WIRETEST";

VOID Unload(PDRIVER_OBJECT) {
  TdDeleteNamedDevice(gDevice, kLinkName);
  gDevice = nullptr;
}

NTSTATUS WireDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  NTSTATUS status = TdCreateNamedDevice(driver,
                                        {.deviceName = u"\\Device\\WireTest",
                                         .linkName = kLinkName,
                                         .type = WIRE_DEVICE_TYPE,
                                         .extensionSize = sizeof(WireExtension)},
                                        &gDevice);
  if (!NT_SUCCESS(status)) return status;
  KeInitializeSpinLock(&Ext(gDevice)->lock);
  gDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  TdSetDispatch(driver,
                {.create = TdDispatchSucceed,
                 .cleanup = TdDispatchSucceed,
                 .close = TdDispatchSucceed,
                 .read = DispatchRead,
                 .write = DispatchWrite,
                 .control = DispatchControl},
                Unload);
  return STATUS_SUCCESS;
}

}  // namespace

bool LoadWireDriver() { return NT_SUCCESS(qk::LoadDriver(WireDriverEntry, u"WireTest", &gDriver)); }

void UnloadWireDriver() {
  if (gDriver) qk::UnloadDriver(gDriver);
  gDriver = nullptr;
}
