#include "StuckWriteDriver.h"

#include <wdm.h>

#include "qk/loader.h"

namespace {

constexpr ULONG kStuckDeviceType = 0x8A01;

PDEVICE_OBJECT gDevice;
PDRIVER_OBJECT gDriver;
KSPIN_LOCK gLock;
PIRP gHeld;
bool gCancellable = true;

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

PIRP TakeHeld() {
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&gLock, &handle);
  PIRP irp = gHeld;
  gHeld = nullptr;
  KeReleaseInStackQueuedSpinLock(&handle);
  return irp;
}

VOID CancelWrite(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  if (TakeHeld() == irp) Complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DispatchAtOnce(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS DispatchWrite(PDEVICE_OBJECT, PIRP irp) {
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&gLock, &handle);
  if (gHeld) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return Complete(irp, STATUS_DEVICE_BUSY, 0);
  }
  gHeld = irp;
  IoMarkIrpPending(irp);
  if (gCancellable) IoSetCancelRoutine(irp, CancelWrite);
  KeReleaseInStackQueuedSpinLock(&handle);
  return STATUS_PENDING;
}

VOID Unload(PDRIVER_OBJECT) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\STUCKSTREAM");
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(gDevice);
  gDevice = nullptr;
}

NTSTATUS StuckDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, u"\\Device\\StuckStream");
  RtlInitUnicodeString(&link, u"\\DosDevices\\STUCKSTREAM");
  NTSTATUS status = IoCreateDevice(driver, 0, &name, kStuckDeviceType, 0, FALSE, &gDevice);
  if (!NT_SUCCESS(status)) return status;
  gDevice->Flags |= DO_BUFFERED_IO;
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(gDevice);
    return status;
  }
  KeInitializeSpinLock(&gLock);
  gHeld = nullptr;
  gDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchAtOnce;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchAtOnce;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchAtOnce;
  driver->MajorFunction[IRP_MJ_READ] = DispatchAtOnce;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

}  // namespace

bool LoadStuckWriteDriver() { return NT_SUCCESS(qk::LoadDriver(StuckDriverEntry, u"StuckStream", &gDriver)); }

void UnloadStuckWriteDriver() {
  if (gDriver) qk::UnloadDriver(gDriver);
  gDriver = nullptr;
}

void SetStuckWriteCancellable(bool cancellable) { gCancellable = cancellable; }

bool ReleaseHeldWrite() {
  PIRP irp = TakeHeld();
  if (!irp) return false;
  IoSetCancelRoutine(irp, nullptr);
  Complete(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length);
  return true;
}
