/*
 * Runs a buffered test device whose writes feed its reads through one byte queue in the device
 * extension. A write appends to the queue and then hands bytes to a waiting read, if there is one;
 * a read that finds no data may be parked until a write or a cancel ends it. The extension's spin
 * lock guards the queue and the parked IRP, while the exchange in IoSetCancelRoutine decides
 * whether the write path or the cancel routine completes that IRP. IRPs are completed after the
 * lock is released.
 */
#include <wdm.h>

#include "qk/loader.h"
#include "wiredrv.h"

namespace {

constexpr size_t kRingSize = 4096;

struct WireExtension {
  KSPIN_LOCK lock;
  // Set only by a read that found the queue empty. Whoever wins the IRP's cancel routine clears it
  // under the lock.
  PIRP pendingRead;
  // Number of queued bytes, at most kRingSize. They always start at ring[0], so there is no read
  // position to keep.
  size_t fill;
  UCHAR ring[kRingSize];
};

PDEVICE_OBJECT gDevice;
PDRIVER_OBJECT gDriver;

WireExtension* Ext(PDEVICE_OBJECT device) { return static_cast<WireExtension*>(device->DeviceExtension); }

// The IRP may be gone once IoCompleteRequest returns, so callers get the status from the argument
// and must not touch the IRP again.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Moves up to `length` queued bytes into `buffer` (under the lock).
size_t Take(WireExtension* ext, PVOID buffer, size_t length) {
  size_t n = length < ext->fill ? length : ext->fill;
  RtlCopyMemory(buffer, ext->ring, n);
  // Closes the gap at the front. With 10 bytes queued and 4 taken, 6 move down and fill becomes 6.
  // The ranges can overlap, hence the move instead of a copy.
  RtlMoveMemory(ext->ring, ext->ring + n, ext->fill - n);
  ext->fill -= n;
  return n;
}

VOID CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  // The I/O manager calls this with the cancel spin lock held. It is released first, at the IRQL
  // saved in the IRP, so the two locks are never nested.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  WireExtension* ext = Ext(device);
  KLOCK_QUEUE_HANDLE handle;
  // Taking the lock also waits for a DispatchRead that is still parking this IRP, so completion
  // cannot overtake IoMarkIrpPending.
  KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
  if (ext->pendingRead == irp) ext->pendingRead = nullptr;
  KeReleaseInStackQueuedSpinLock(&handle);
  Complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  WireExtension* ext = Ext(device);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
  // Without the flag an empty queue does not wait: Take returns 0 and the read succeeds with no
  // bytes.
  if (ext->fill || !(irp->Flags & IRP_DEFER_IO_COMPLETION)) {
    size_t n = Take(ext, irp->AssociatedIrp.SystemBuffer, length);
    KeReleaseInStackQueuedSpinLock(&handle);
    return Complete(irp, STATUS_SUCCESS, n);
  }
  if (ext->pendingRead) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return Complete(irp, STATUS_DEVICE_BUSY, 0);
  }
  IoSetCancelRoutine(irp, CancelRead);
  // Catches a cancel that came before the routine was set. A non-null result means this path took
  // the routine back and must complete the IRP. A null result means CancelRead already owns it and
  // is waiting for the lock, so parking goes on and CancelRead clears the slot.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return Complete(irp, STATUS_CANCELLED, 0);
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
  // A write that exceeds the free space is cut, not refused: with 4000 bytes queued, a write of
  // 200 stores 96 and reports 96.
  size_t n = length < kRingSize - ext->fill ? length : kRingSize - ext->fill;
  RtlCopyMemory(ext->ring + ext->fill, irp->AssociatedIrp.SystemBuffer, n);
  ext->fill += n;
  PIRP read = ext->pendingRead;
  size_t got = 0;
  // If the routine is already gone, CancelRead owns the read. It is then left alone, and the new
  // bytes stay queued for a later read.
  if (read && IoSetCancelRoutine(read, nullptr)) {
    ext->pendingRead = nullptr;
    got = Take(ext, read->AssociatedIrp.SystemBuffer, IoGetCurrentIrpStackLocation(read)->Parameters.Read.Length);
  } else {
    read = nullptr;
  }
  KeReleaseInStackQueuedSpinLock(&handle);
  if (read) Complete(read, STATUS_SUCCESS, got);
  return Complete(irp, STATUS_SUCCESS, n);
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  const ULONG in = sp->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = sp->Parameters.DeviceIoControl.OutputBufferLength;
  switch (sp->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_WIRE_ECHO:
      if (out < in) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      return Complete(irp, STATUS_SUCCESS, in);  // the system buffer already holds the input
    case IOCTL_WIRE_CALLER: {
      if (out < sizeof(WireCaller)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      auto* caller = static_cast<WireCaller*>(irp->AssociatedIrp.SystemBuffer);
      caller->processId = reinterpret_cast<uint64_t>(PsGetCurrentProcessId());
      caller->is32bit = IoIs32bitProcess(irp) ? 1 : 0;
      // Input and output share one buffer, so without this the caller would get back whatever its
      // input held here.
      caller->reserved = 0;
      return Complete(irp, STATUS_SUCCESS, sizeof(WireCaller));
    }
    case IOCTL_WIRE_PENDING: {
      if (out < sizeof(ULONG)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      WireExtension* ext = Ext(device);
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&ext->lock, &handle);
      *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) = ext->pendingRead ? 1 : 0;
      KeReleaseInStackQueuedSpinLock(&handle);
      return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

VOID Unload(PDRIVER_OBJECT) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\WIRETEST");
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(gDevice);
  gDevice = nullptr;
}

NTSTATUS WireDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, u"\\Device\\WireTest");
  RtlInitUnicodeString(&link, u"\\DosDevices\\WIRETEST");
  NTSTATUS status = IoCreateDevice(driver, sizeof(WireExtension), &name, WIRE_DEVICE_TYPE, 0, FALSE, &gDevice);
  if (!NT_SUCCESS(status)) return status;
  RtlZeroMemory(gDevice->DeviceExtension, sizeof(WireExtension));
  KeInitializeSpinLock(&Ext(gDevice)->lock);
  // Makes the I/O manager supply the SystemBuffer that the read and write routines copy through.
  gDevice->Flags |= DO_BUFFERED_IO;
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(gDevice);
    return status;
  }
  gDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

}  // namespace

bool LoadWireDriver() { return NT_SUCCESS(qk::LoadDriver(WireDriverEntry, u"WireTest", &gDriver)); }

void UnloadWireDriver() {
  // Clearing gDriver afterwards makes a second call do nothing.
  if (gDriver) qk::UnloadDriver(gDriver);
  gDriver = nullptr;
}
