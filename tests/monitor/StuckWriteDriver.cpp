#include "StuckWriteDriver.h"

#include <wdm.h>

#include "qk/loader.h"
#include "testdriver.h"

namespace {

constexpr ULONG kStuckDeviceType = 0x8A01;

PDEVICE_OBJECT gDevice;
PDRIVER_OBJECT gDriver;
KSPIN_LOCK gLock;
PIRP gHeld;
bool gCancellable = true;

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
  if (TakeHeld() == irp) TdComplete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT, PIRP irp) {
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&gLock, &handle);
  if (gHeld) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_DEVICE_BUSY, 0);
  }
  gHeld = irp;
  IoMarkIrpPending(irp);
  if (gCancellable) IoSetCancelRoutine(irp, CancelWrite);
  KeReleaseInStackQueuedSpinLock(&handle);
  return STATUS_PENDING;
}

constexpr PCWSTR kLinkName = u"\\DosDevices\\STUCKSTREAM";

VOID Unload(PDRIVER_OBJECT) {
  TdDeleteNamedDevice(gDevice, kLinkName);
  gDevice = nullptr;
}

NTSTATUS StuckDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  NTSTATUS status = TdCreateNamedDevice(
      driver, {.deviceName = u"\\Device\\StuckStream", .linkName = kLinkName, .type = kStuckDeviceType}, &gDevice);
  if (!NT_SUCCESS(status)) return status;
  KeInitializeSpinLock(&gLock);
  gHeld = nullptr;
  gDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  TdSetDispatch(driver,
                {.create = TdDispatchSucceed,
                 .cleanup = TdDispatchSucceed,
                 .close = TdDispatchSucceed,
                 .read = TdDispatchSucceed,
                 .write = DispatchWrite},
                Unload);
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
  TdComplete(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length);
  return true;
}
