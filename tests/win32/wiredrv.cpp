#include <wdm.h>

#include "qk/loader.h"
#include "ring.h"
#include "testdriver.h"
#include "wiredrv.h"

namespace {

struct WireExtension {
  TdRing ring;
};

PDEVICE_OBJECT gDevice;
PDRIVER_OBJECT gDriver;

WireExtension* Ext(PDEVICE_OBJECT device) { return static_cast<WireExtension*>(device->DeviceExtension); }

VOID CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  TdRingCancel(&Ext(device)->ring, irp);
}

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) { return TdRingRead(&Ext(device)->ring, irp, CancelRead); }

NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
  TdRing* ring = &Ext(device)->ring;
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ring->lock, &handle);
  size_t n = TdRingPut(ring, irp->AssociatedIrp.SystemBuffer, length);
  PIRP read = ring->pendingRead;
  size_t got = 0;
  if (read && IoSetCancelRoutine(read, nullptr)) {
    ring->pendingRead = nullptr;
    got = TdRingTake(ring, read->AssociatedIrp.SystemBuffer, IoGetCurrentIrpStackLocation(read)->Parameters.Read.Length);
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
      TdRing* ring = &Ext(device)->ring;
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&ring->lock, &handle);
      *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) = ring->pendingRead ? 1 : 0;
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
  KeInitializeSpinLock(&Ext(gDevice)->ring.lock);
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
  // Clearing gDriver afterwards makes a second call do nothing.
  if (gDriver) qk::UnloadDriver(gDriver);
  gDriver = nullptr;
}
