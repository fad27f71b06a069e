#include "testdriver.h"

NTSTATUS TdComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS TdDispatchSucceed(PDEVICE_OBJECT, PIRP irp) { return TdComplete(irp, STATUS_SUCCESS, 0); }

NTSTATUS TdCreateNamedDevice(PDRIVER_OBJECT driver, const TdNamedDevice& named, PDEVICE_OBJECT* out) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, named.deviceName);
  RtlInitUnicodeString(&link, named.linkName);
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, named.extensionSize, &name, named.type, 0, named.exclusive, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  if (named.extensionSize) RtlZeroMemory(device->DeviceExtension, named.extensionSize);
  status = named.unprotectedLink ? IoCreateUnprotectedSymbolicLink(&link, &name) : IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  *out = device;
  return STATUS_SUCCESS;
}

void TdDeleteNamedDevice(PDEVICE_OBJECT device, PCWSTR linkName) {
  if (!device) return;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, linkName);
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(device);
}

namespace {

NTSTATUS OnForwarded(PDEVICE_OBJECT, PIRP irp, PVOID event) {
  if (irp->PendingReturned) KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void Route(PDRIVER_OBJECT driver, UCHAR major, PDRIVER_DISPATCH handler) {
  if (handler) driver->MajorFunction[major] = handler;
}

}  // namespace

void TdSetDispatch(PDRIVER_OBJECT driver, const TdDispatch& dispatch, PDRIVER_UNLOAD unload) {
  Route(driver, IRP_MJ_CREATE, dispatch.create);
  Route(driver, IRP_MJ_CLEANUP, dispatch.cleanup);
  Route(driver, IRP_MJ_CLOSE, dispatch.close);
  Route(driver, IRP_MJ_READ, dispatch.read);
  Route(driver, IRP_MJ_WRITE, dispatch.write);
  Route(driver, IRP_MJ_DEVICE_CONTROL, dispatch.control);
  Route(driver, IRP_MJ_SHUTDOWN, dispatch.shutdown);
  Route(driver, IRP_MJ_PNP, dispatch.pnp);
  Route(driver, IRP_MJ_POWER, dispatch.power);
  driver->DriverUnload = unload;
}

NTSTATUS TdForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, OnForwarded, &event, TRUE, TRUE, TRUE);
  NTSTATUS status = IoCallDriver(lower, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    status = irp->IoStatus.Status;
  }
  return status;
}
