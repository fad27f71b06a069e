#include <wdm.h>

#include "qhdrv.h"

#include "qk/probe.h"
#include "testdriver.h"

namespace {

constexpr ULONG kContextTag = 0x78436851;  // "QhCx"

constexpr ULONG kMainDevice = 1, kBoardDevice = 2;
constexpr PCWSTR kLinkName = u"\\DosDevices\\QHTEST";

// kind must stay the first field here and in QhBoardExtension, because DispatchPnp and
// DispatchPower read it before they know which extension they have. The lock guards both the queue
// and stats.
struct QhExtension {
  ULONG kind;
  KSPIN_LOCK lock;
  LIST_ENTRY pendingReads;
  QhStats stats;
};

struct QhBoardExtension {
  ULONG kind;
  // The device below in the stack, as returned by the attach. Requests are forwarded to it, not to
  // the physical device passed to AddDevice.
  PDEVICE_OBJECT lower;
};

// One open handle.
struct QhFileContext {
  HANDLE openerProcess;
};

PDEVICE_OBJECT gDevice;
// Kept outside the device extension so that the counts can still be read after Unload has deleted
// the device.
QhLifetime gLifetime;
QhLogSink gLogSink;
void* gLogContext;

void Log(const char* text) {
  if (gLogSink) gLogSink(gLogContext, text);
}

QhExtension* Ext(PDEVICE_OBJECT device) { return static_cast<QhExtension*>(device->DeviceExtension); }

VOID CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  QhExtension* ext = Ext(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  ext->stats.pendingReads--;
  ext->stats.cancelledReads++;
  KeReleaseSpinLock(&ext->lock, irql);
  TdComplete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  auto* context = static_cast<QhFileContext*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(QhFileContext), kContextTag));
  if (!context) return TdComplete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  context->openerProcess = PsGetCurrentProcessId();
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = context;
  QhExtension* ext = Ext(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  ext->stats.creates++;
  ext->stats.openFiles++;
  KeReleaseSpinLock(&ext->lock, irql);
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  auto* context = static_cast<QhFileContext*>(IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext);
  QhExtension* ext = Ext(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  ext->stats.cleanups++;
  if (context->openerProcess != PsGetCurrentProcessId()) ext->stats.foreignCleanups++;
  KeReleaseSpinLock(&ext->lock, irql);
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  ExFreePoolWithTag(file->FsContext, kContextTag);
  file->FsContext = nullptr;
  QhExtension* ext = Ext(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  ext->stats.closes++;
  ext->stats.openFiles--;
  KeReleaseSpinLock(&ext->lock, irql);
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  QhExtension* ext = Ext(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  IoSetCancelRoutine(irp, CancelRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
    KeReleaseSpinLock(&ext->lock, irql);
    return TdComplete(irp, STATUS_CANCELLED, 0);
  }
  IoMarkIrpPending(irp);
  InsertTailList(&ext->pendingReads, &irp->Tail.Overlay.ListEntry);
  ext->stats.pendingReads++;
  KeReleaseSpinLock(&ext->lock, irql);
  return STATUS_PENDING;
}

// The oldest pending read that is not being cancelled, taken off the queue.
PIRP TakePendingRead(QhExtension* ext) {
  while (!IsListEmpty(&ext->pendingReads)) {
    PLIST_ENTRY entry = RemoveHeadList(&ext->pendingReads);
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    // Getting the routine back means that the cancel can no longer happen and the caller owns the
    // read. Null means that CancelRead owns it, and the count is left for CancelRead to lower.
    if (IoSetCancelRoutine(irp, nullptr)) {
      ext->stats.pendingReads--;
      return irp;
    }
    InitializeListHead(entry);  // its cancel routine runs and unlinks it harmlessly
  }
  return nullptr;
}

// A write completes the oldest pending read with its data.
NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
  QhExtension* ext = Ext(device);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  PIRP read = TakePendingRead(ext);
  KeReleaseSpinLock(&ext->lock, irql);
  if (!read) return TdComplete(irp, STATUS_SUCCESS, 0);
  ULONG room = IoGetCurrentIrpStackLocation(read)->Parameters.Read.Length;
  ULONG n = length < room ? length : room;
  RtlCopyMemory(read->AssociatedIrp.SystemBuffer, irp->AssociatedIrp.SystemBuffer, n);
  TdComplete(read, STATUS_SUCCESS, n);
  return TdComplete(irp, STATUS_SUCCESS, n);
}

NTSTATUS PutUser(PIRP irp, ULONG inLength) {
  if (inLength < sizeof(QhPutUser)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  QhPutUser request;
  RtlCopyMemory(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
  NTSTATUS status = qk::ProbeWrite(reinterpret_cast<PVOID>(request.address), &request.value, sizeof request.value);
  return TdComplete(irp, status, 0);
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  ULONG inLength = sp->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = sp->Parameters.DeviceIoControl.OutputBufferLength;
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  switch (sp->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_QH_ECHO:
      return TdComplete(irp, STATUS_SUCCESS, inLength < outLength ? inLength : outLength);
    case IOCTL_QH_WHOAMI: {
      if (outLength < sizeof(QhWho)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      QhWho who{static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())),
                IoIs32bitProcess(irp) ? 1u : 0u};
      RtlCopyMemory(buffer, &who, sizeof who);
      return TdComplete(irp, STATUS_SUCCESS, sizeof who);
    }
    case IOCTL_QH_STATS: {
      if (outLength < sizeof(QhStats)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      QhExtension* ext = Ext(device);
      KIRQL irql;
      KeAcquireSpinLock(&ext->lock, &irql);
      QhStats stats = ext->stats;
      KeReleaseSpinLock(&ext->lock, irql);
      stats.shutdowns = gLifetime.shutdowns;
      RtlCopyMemory(buffer, &stats, sizeof stats);
      return TdComplete(irp, STATUS_SUCCESS, sizeof stats);
    }
    case IOCTL_QH_PUT_USER:
      return PutUser(irp, inLength);
    case IOCTL_QH_LEAK:
      ExAllocatePoolWithTag(NonPagedPoolNx, 64, 0x6B61654C);
      return TdComplete(irp, STATUS_SUCCESS, 0);
    default:
      return TdComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

NTSTATUS DispatchShutdown(PDEVICE_OBJECT, PIRP irp) {
  gLifetime.shutdowns++;
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

// Boards: a function device over each physical device, which does nothing but follow
// the PnP manager.

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, sizeof(QhBoardExtension), nullptr, QH_DEVICE_TYPE, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<QhBoardExtension*>(device->DeviceExtension);
  ext->kind = kBoardDevice;
  ext->lower = IoAttachDeviceToDeviceStack(device, physical);
  if (!ext->lower) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  // The I/O manager clears this flag only for devices created during DriverEntry, so a device made
  // here must do it itself.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  gLifetime.boardsAdded++;
  return STATUS_SUCCESS;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<QhBoardExtension*>(device->DeviceExtension);
  if (ext->kind != kBoardDevice) return TdComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = TdForwardAndWait(ext->lower, irp);
      if (NT_SUCCESS(status)) gLifetime.boardsStarted++;
      return TdComplete(irp, status, 0);
    }
    case IRP_MN_QUERY_REMOVE_DEVICE:
      gLifetime.boardsQueried++;
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    case IRP_MN_REMOVE_DEVICE: {
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      NTSTATUS status = IoCallDriver(ext->lower, irp);
      IoDetachDevice(ext->lower);
      IoDeleteDevice(device);
      gLifetime.boardsRemoved++;
      return status;
    }
    default:
      break;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<QhBoardExtension*>(device->DeviceExtension);
  PoStartNextPowerIrp(irp);
  if (ext->kind != kBoardDevice) return TdComplete(irp, STATUS_SUCCESS, 0);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ext->lower, irp);
}

VOID Unload(PDRIVER_OBJECT) {
  Log("QhDrv: unloading");
  IoUnregisterShutdownNotification(gDevice);
  TdDeleteNamedDevice(gDevice, kLinkName);
  gDevice = nullptr;
}

}  // namespace

extern "C" NTSTATUS QhDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  gLifetime = {};
  NTSTATUS status = TdCreateNamedDevice(driver,
                                        {.deviceName = u"\\Device\\QhTest",
                                         .linkName = kLinkName,
                                         .type = QH_DEVICE_TYPE,
                                         .extensionSize = sizeof(QhExtension)},
                                        &gDevice);
  if (!NT_SUCCESS(status)) return status;
  QhExtension* ext = Ext(gDevice);
  ext->kind = kMainDevice;
  KeInitializeSpinLock(&ext->lock);
  InitializeListHead(&ext->pendingReads);
  IoRegisterShutdownNotification(gDevice);
  TdSetDispatch(driver,
                {.create = DispatchCreate,
                 .cleanup = DispatchCleanup,
                 .close = DispatchClose,
                 .read = DispatchRead,
                 .write = DispatchWrite,
                 .control = DispatchControl,
                 .shutdown = DispatchShutdown,
                 .pnp = DispatchPnp,
                 .power = DispatchPower},
                Unload);
  driver->DriverExtension->AddDevice = AddDevice;
  Log("QhDrv: loaded");
  return STATUS_SUCCESS;
}

extern "C" void QhSetLogSink(QhLogSink sink, void* context) {
  gLogSink = sink;
  gLogContext = context;
}

QhLifetime QhLifetimeCounts() { return gLifetime; }
