// A small WDM driver for the kernel tests: a named main device with a ring that
// writes fill and reads drain (a read pends until data comes, completed from the DPC),
// an exclusive device, user-pointer requests, PnP function devices with an interrupt,
// and a control code that makes one mistake on request for the verifier tests.
#include "tkdrv.h"

#include "qk/probe.h"
#include "ring.h"
#include "testdriver.h"

namespace {

constexpr ULONG kTag = 0x76646B54;  // "Tkdv"
constexpr ULONG kMainTag = 1, kExclusiveTag = 2, kFunctionTag = 3;

struct TkExtension {
  ULONG tag;
  TdRing ring;
  TkStats stats;
  KDPC completeDpc;    // completes the IRP passed as its first argument
  KDPC misbehaveDpc;   // returns at the wrong IRQL
  FAST_MUTEX mutex;
  // Function devices.
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT physical;
  UNICODE_STRING interfaceName;
  PKINTERRUPT interrupt;
  volatile ULONG* registers;
  // Kept because MmUnmapIoSpace needs the length that was mapped.
  SIZE_T registersLength;
};

PDEVICE_OBJECT gMain;
PDEVICE_OBJECT gExclusive;
// The leak cases of Misbehave store their objects in these three globals and nothing here releases
// them, so they are still outstanding at unload.
PDEVICE_OBJECT gLeaked;
PVOID gLeakedPool;
PMDL gLeakedMdl;

TkExtension* Ext(PDEVICE_OBJECT device) { return static_cast<TkExtension*>(device->DeviceExtension); }

VOID ReadCancel(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  TdRingCancel(&Ext(device)->ring, irp);
}

// The main device's DPC: completes the pending read when data waits.
VOID MainDpc(PKDPC, PDEVICE_OBJECT device, PIRP, PVOID) {
  TkExtension* ext = Ext(device);
  ext->stats.dpcCount++;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLockAtDpcLevel(&ext->ring.lock, &handle);
  PIRP irp = ext->ring.pendingRead;
  if (irp && ext->ring.fill && IoSetCancelRoutine(irp, nullptr)) {
    ext->ring.pendingRead = nullptr;
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    size_t n = TdRingTake(&ext->ring, irp->AssociatedIrp.SystemBuffer, length);
    KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
    TdComplete(irp, STATUS_SUCCESS, n);
    return;
  }
  KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
}

VOID CompleteDpc(PKDPC, PVOID, PVOID irp, PVOID) { TdComplete(static_cast<PIRP>(irp), STATUS_SUCCESS, 0); }

VOID MisbehaveDpc(PKDPC, PVOID, PVOID, PVOID) { KeLowerIrql(PASSIVE_LEVEL); }

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  TkExtension* ext = Ext(device);
  if (ext->tag != kMainTag) return TdComplete(irp, STATUS_SUCCESS, 0);
  ext->stats.lastReadFlags = irp->Flags;
  return TdRingRead(&ext->ring, irp, ReadCancel);
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
  TkExtension* ext = Ext(device);
  if (ext->tag != kMainTag) return TdComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ext->ring.lock, &handle);
  size_t n = TdRingPut(&ext->ring, irp->AssociatedIrp.SystemBuffer, length);
  bool wake = ext->ring.pendingRead != nullptr;
  KeReleaseInStackQueuedSpinLock(&handle);
  if (wake) IoRequestDpc(device, nullptr, nullptr);
  return TdComplete(irp, STATUS_SUCCESS, n);
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT device, PIRP irp) {
  TkExtension* ext = Ext(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE: ext->stats.creates++; break;
    case IRP_MJ_CLEANUP: ext->stats.cleanups++; break;
    case IRP_MJ_CLOSE: ext->stats.closes++; break;
  }
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchShutdown(PDEVICE_OBJECT device, PIRP irp) {
  Ext(device)->stats.shutdowns++;
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

// Reads or writes the caller's memory through an MDL, the way a driver locks a user buffer.
NTSTATUS CopyUser(PIRP irp, bool toUser, ULONG inLength, ULONG outLength) {
  // The IRP isn't completed here: the caller does that with the returned status and the byte count
  // left in IoStatus.Information.
  if (inLength < sizeof(TkUserBuffer)) return STATUS_BUFFER_TOO_SMALL;
  TkUserBuffer request;
  // The request is copied out because the system buffer is also the output buffer: reading user
  // memory overwrites the header while request.length is still needed.
  RtlCopyMemory(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
  // A write needs its data after the 16-byte header, so an input of 20 bytes allows a length of at
  // most 4. The size check above keeps the subtraction from wrapping. A read needs the room in the
  // output buffer.
  if (toUser ? inLength - sizeof request < request.length : outLength < request.length) return STATUS_BUFFER_TOO_SMALL;
  PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(request.address), request.length, FALSE, FALSE, nullptr);
  if (!mdl) return STATUS_INSUFFICIENT_RESOURCES;
  try {
    // The access names what the driver does to the pages: writing to the user's memory needs
    // IoWriteAccess. A bad address surfaces as qk::Fault, and since no pages were locked then, the
    // MDL is only freed.
    MmProbeAndLockPages(mdl, irp->RequestorMode, toUser ? IoWriteAccess : IoReadAccess);
  } catch (const qk::Fault& fault) {
    IoFreeMdl(mdl);
    return fault.status;
  }
  PVOID system = MmGetSystemAddressForMdlSafe(mdl, HighPagePriority);
  auto* data = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  if (toUser) RtlCopyMemory(system, data + sizeof request, request.length);
  else RtlCopyMemory(data, system, request.length);
  // Pages must be unlocked before the MDL that describes them is freed.
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
  irp->IoStatus.Information = toUser ? 0 : request.length;
  return STATUS_SUCCESS;
}

NTSTATUS Misbehave(PDEVICE_OBJECT device, PIRP irp, TkMistake mistake) {
  TkExtension* ext = Ext(device);
  KIRQL irql;
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  LARGE_INTEGER second;
  second.QuadPart = -10'000'000;
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  FAST_MUTEX inner;
  ExInitializeFastMutex(&inner);
  switch (mistake) {
    case TkWaitAtDispatch:
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &second);
      KeLowerIrql(irql);
      break;
    case TkDelayAtDispatch:
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      KeDelayExecutionThread(KernelMode, FALSE, &second);
      KeLowerIrql(irql);
      break;
    case TkPagedCodeAtDispatch:
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      PAGED_CODE();
      KeLowerIrql(irql);
      break;
    case TkFastMutexAtDispatch:
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      ExAcquireFastMutex(&mutex);
      ExReleaseFastMutex(&mutex);
      KeLowerIrql(irql);
      break;
    case TkFastMutexReleaseUnowned:
      ExReleaseFastMutex(&mutex);
      break;
    case TkFastMutexTwice:
      ExAcquireFastMutex(&mutex);
      ExAcquireFastMutex(&mutex);
      ExReleaseFastMutex(&mutex);
      break;
    case TkSpinLockAboveDispatch:
      KeRaiseIrql(HIGH_LEVEL, &irql);
      KIRQL unused;
      KeAcquireSpinLock(&lock, &unused);
      KeReleaseSpinLockFromDpcLevel(&lock);
      KeLowerIrql(irql);
      break;
    case TkSpinLockAtDpcLevelFromPassive:
      KeAcquireSpinLockAtDpcLevel(&lock);
      KeReleaseSpinLockFromDpcLevel(&lock);
      break;
    case TkSpinLockTwice:
      KeAcquireSpinLock(&lock, &irql);
      KeAcquireSpinLockAtDpcLevel(&lock);
      KeReleaseSpinLock(&lock, irql);
      break;
    case TkSpinLockReleaseTwice:
      KeAcquireSpinLock(&lock, &irql);
      KeReleaseSpinLock(&lock, irql);
      KeReleaseSpinLock(&lock, irql);
      break;
    case TkSpinLockReleaseAtPassive:
      KeAcquireSpinLock(&lock, &irql);
      KeLowerIrql(PASSIVE_LEVEL);
      KeReleaseSpinLock(&lock, irql);
      break;
    case TkRaiseToLower:
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      KIRQL ignored;
      KeRaiseIrql(PASSIVE_LEVEL, &ignored);
      KeLowerIrql(irql);
      break;
    case TkLowerUnderFastMutex:
      ExAcquireFastMutex(&mutex);
      KeLowerIrql(PASSIVE_LEVEL);
      KeRaiseIrql(APC_LEVEL, &irql);
      ExReleaseFastMutex(&mutex);
      break;
    case TkFastMutexReleasedOutOfOrder:
      ExAcquireFastMutex(&mutex);
      ExAcquireFastMutex(&inner);
      ExReleaseFastMutex(&mutex);
      ExReleaseFastMutex(&inner);
      break;
    case TkReturnAtDispatch:
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      return TdComplete(irp, STATUS_SUCCESS, 0);
    case TkDpcReturnsAtPassive:
      KeInsertQueueDpc(&ext->misbehaveDpc, nullptr, nullptr);
      break;
    case TkCompleteTwice:
      TdComplete(irp, STATUS_SUCCESS, 0);
      return TdComplete(irp, STATUS_SUCCESS, 0);
    case TkCompleteWithCancelRoutine:
      IoSetCancelRoutine(irp, ReadCancel);
      return TdComplete(irp, STATUS_SUCCESS, 0);
    case TkPendingUnmarked:
      KeInsertQueueDpc(&ext->completeDpc, irp, nullptr);
      return STATUS_PENDING;
    case TkNoStackLocation:
      return IoCallDriver(device, irp);
    case TkCreateDeviceAtDispatch: {
      PDEVICE_OBJECT extra;
      KeRaiseIrql(DISPATCH_LEVEL, &irql);
      IoCreateDevice(device->DriverObject, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &extra);
      KeLowerIrql(irql);
      break;
    }
    case TkPoolFreeTwice: {
      PVOID p = ExAllocatePoolWithTag(NonPagedPoolNx, 32, kTag);
      ExFreePoolWithTag(p, kTag);
      ExFreePoolWithTag(p, kTag);
      break;
    }
    case TkPoolFreeForeign:
      ExFreePool(&event);
      break;
    case TkPoolWrongTag: {
      PVOID p = ExAllocatePoolWithTag(NonPagedPoolNx, 32, kTag);
      ExFreePoolWithTag(p, 0x57726E67);
      break;
    }
    case TkRegisterOutsideIoSpace: {
      ULONG word = 0;
      READ_REGISTER_ULONG(&word);
      break;
    }
    case TkContiguousFreeForeign:
      MmFreeContiguousMemory(&event);
      break;
    case TkUnlockUnlockedPages: {
      ULONG word = 0;
      PMDL mdl = IoAllocateMdl(&word, sizeof word, FALSE, FALSE, nullptr);
      MmUnlockPages(mdl);
      IoFreeMdl(mdl);
      break;
    }
    case TkLeakPool:
      gLeakedPool = ExAllocatePoolWithTag(NonPagedPoolNx, 64, 0x4C65616B);
      break;
    case TkLeakMdl:
      gLeakedMdl = IoAllocateMdl(ext->ring.data, 16, FALSE, FALSE, nullptr);
      break;
    case TkLeakDevice:
      IoCreateDevice(device->DriverObject, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &gLeaked);
      break;
    case TkMistakeCount:
      break;
  }
  return TdComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  TkExtension* ext = Ext(device);
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  ULONG inLength = sp->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = sp->Parameters.DeviceIoControl.OutputBufferLength;
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  switch (sp->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_TK_ECHO:
      return TdComplete(irp, STATUS_SUCCESS, inLength < outLength ? inLength : outLength);
    case IOCTL_TK_WRITE_ACCESS:
      return TdComplete(irp, STATUS_SUCCESS, 0);
    case IOCTL_TK_STATS:
      if (outLength < sizeof(TkStats)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      ext->stats.is32bit = IoIs32bitProcess(irp);
      RtlCopyMemory(buffer, &ext->stats, sizeof(TkStats));
      return TdComplete(irp, STATUS_SUCCESS, sizeof(TkStats));
    case IOCTL_TK_READ_USER:
    case IOCTL_TK_WRITE_USER: {
      NTSTATUS status =
          CopyUser(irp, sp->Parameters.DeviceIoControl.IoControlCode == IOCTL_TK_WRITE_USER, inLength, outLength);
      return TdComplete(irp, status, NT_SUCCESS(status) ? irp->IoStatus.Information : 0);
    }
    case IOCTL_TK_PROBE_USER: {
      if (inLength < sizeof(TkUserBuffer) || outLength < sizeof(ULONG)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      TkUserBuffer request;
      RtlCopyMemory(&request, buffer, sizeof request);
      ULONG word;
      ULONG readable = NT_SUCCESS(qk::ProbeRead(reinterpret_cast<PVOID>(request.address), sizeof word, &word));
      RtlCopyMemory(buffer, &readable, sizeof readable);
      return TdComplete(irp, STATUS_SUCCESS, sizeof readable);
    }
    case IOCTL_TK_MISBEHAVE: {
      if (inLength < sizeof(ULONG)) return TdComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      ULONG mistake;
      RtlCopyMemory(&mistake, buffer, sizeof mistake);
      return Misbehave(device, irp, static_cast<TkMistake>(mistake));
    }
    default:
      return TdComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

// PnP function devices.

BOOLEAN Isr(PKINTERRUPT, PVOID context) {
  auto device = static_cast<PDEVICE_OBJECT>(context);
  TkExtension* ext = Ext(device);
  // The interrupt line may be shared, so FALSE tells the kernel that another device raised it. The
  // register constants are byte offsets and the pointer steps by ULONG, hence the division by 4.
  if (!READ_REGISTER_ULONG(ext->registers + kTkRegStatus / 4)) return FALSE;
  // The interrupt is level-sensitive: unless it is acknowledged before returning, the line stays
  // asserted and the ISR is entered again.
  WRITE_REGISTER_ULONG(ext->registers + kTkRegStatus / 4, 0);
  ext->stats.isrCount++;
  IoRequestDpc(device, nullptr, nullptr);
  return TRUE;
}

// Requests made while the DPC is still queued merge into one, so dpcCount can be lower than
// isrCount.
VOID FunctionDpc(PKDPC, PDEVICE_OBJECT device, PIRP, PVOID) { Ext(device)->stats.dpcCount++; }

NTSTATUS StartDevice(PDEVICE_OBJECT device, PCM_RESOURCE_LIST translated) {
  // Called once the lower drivers have started the device, since its registers may not respond
  // before that.
  TkExtension* ext = Ext(device);
  PCM_PARTIAL_RESOURCE_LIST list = &translated->List[0].PartialResourceList;
  ULONG vector = 0, level = 0;
  KAFFINITY affinity = 0;
  for (ULONG i = 0; i < list->Count; ++i) {
    PCM_PARTIAL_RESOURCE_DESCRIPTOR d = &list->PartialDescriptors[i];
    // The first memory range is the one mapped; with several interrupt descriptors, the last one
    // wins.
    if (d->Type == CmResourceTypeMemory && !ext->registers) {
      ext->registers = static_cast<volatile ULONG*>(MmMapIoSpace(d->u.Memory.Start, d->u.Memory.Length, MmNonCached));
      ext->registersLength = d->u.Memory.Length;
    } else if (d->Type == CmResourceTypeInterrupt) {
      vector = d->u.Interrupt.Vector;
      level = d->u.Interrupt.Level;
      affinity = d->u.Interrupt.Affinity;
    }
  }
  if (!ext->registers) return STATUS_DEVICE_CONFIGURATION_ERROR;
  // The registers must be mapped first, because Isr can run as soon as the interrupt is connected.
  // If this fails they stay mapped until StopDevice.
  NTSTATUS status = IoConnectInterrupt(&ext->interrupt, Isr, device, nullptr, vector, static_cast<KIRQL>(level),
                                       static_cast<KIRQL>(level), LevelSensitive, TRUE, affinity, FALSE);
  if (!NT_SUCCESS(status)) return status;
  ext->stats.started = 1;
  status = IoSetDeviceInterfaceState(&ext->interfaceName, TRUE);  // enabled already after a restart
  // Turns an informational success code, such as the one for an interface already enabled, into
  // plain STATUS_SUCCESS.
  return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

// The interrupt goes first so that Isr can't touch unmapped registers. Clearing both pointers
// makes a second call harmless, as when a remove follows a stop, and lets StartDevice map again.
void StopDevice(TkExtension* ext) {
  if (ext->interrupt) IoDisconnectInterrupt(ext->interrupt);
  ext->interrupt = nullptr;
  if (ext->registers) MmUnmapIoSpace(const_cast<ULONG*>(ext->registers), ext->registersLength);
  ext->registers = nullptr;
  ext->stats.started = 0;
}

NTSTATUS PassDown(TkExtension* ext, PIRP irp) {
  // The lower driver reuses this stack location, so no completion routine may be set, and the IRP
  // must not be touched after the call.
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  TkExtension* ext = Ext(device);
  if (ext->tag != kFunctionTag) return TdComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  switch (sp->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = TdForwardAndWait(ext->lower, irp);
      if (NT_SUCCESS(status)) status = StartDevice(device, sp->Parameters.StartDevice.AllocatedResourcesTranslated);
      return TdComplete(irp, status, 0);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
      if (ext->stats.creates != ext->stats.closes) return TdComplete(irp, STATUS_UNSUCCESSFUL, 0);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(ext, irp);
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
      StopDevice(ext);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(ext, irp);
    case IRP_MN_REMOVE_DEVICE: {
      StopDevice(ext);
      IoSetDeviceInterfaceState(&ext->interfaceName, FALSE);
      RtlFreeUnicodeString(&ext->interfaceName);
      irp->IoStatus.Status = STATUS_SUCCESS;
      NTSTATUS status = PassDown(ext, irp);
      IoDetachDevice(ext->lower);
      IoDeleteDevice(device);
      return status;
    }
    case IRP_MN_QUERY_PNP_DEVICE_STATE:
      irp->IoStatus.Information |= PNP_DEVICE_NOT_DISABLEABLE;
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(ext, irp);
    default:
      return PassDown(ext, irp);
  }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  TkExtension* ext = Ext(device);
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  if (ext->tag != kFunctionTag) {
    PoStartNextPowerIrp(irp);
    return TdComplete(irp, STATUS_SUCCESS, 0);
  }
  if (sp->MinorFunction == IRP_MN_SET_POWER && sp->Parameters.Power.Type == DevicePowerState) {
    PoSetPowerState(device, DevicePowerState, sp->Parameters.Power.State);
    ext->stats.powerState = sp->Parameters.Power.State.DeviceState;
  }
  if (sp->MinorFunction == IRP_MN_QUERY_POWER && sp->Parameters.Power.Type == SystemPowerState &&
      sp->Parameters.Power.State.SystemState != PowerSystemWorking && ext->stats.creates != ext->stats.closes) {
    PoStartNextPowerIrp(irp);
    return TdComplete(irp, STATUS_DEVICE_BUSY, 0);
  }
  PoStartNextPowerIrp(irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PoCallDriver(ext->lower, irp);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, sizeof(TkExtension), nullptr, TK_DEVICE_TYPE, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  TkExtension* ext = Ext(device);
  ext->tag = kFunctionTag;
  ext->physical = physical;
  KeInitializeSpinLock(&ext->ring.lock);
  WCHAR id[256];
  ULONG length = 0;
  if (NT_SUCCESS(IoGetDeviceProperty(physical, DevicePropertyHardwareID, sizeof id, id, &length)) &&
      length >= 4 * sizeof(WCHAR) && id[0] == u'P' && id[1] == u'C' && id[2] == u'I')
    ext->stats.hardwareIdOk = 1;
  status = IoRegisterDeviceInterface(physical, &kTkInterface, nullptr, &ext->interfaceName);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  ext->lower = IoAttachDeviceToDeviceStack(device, physical);
  if (!ext->lower) {
    RtlFreeUnicodeString(&ext->interfaceName);
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  IoInitializeDpcRequest(device, FunctionDpc);
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

constexpr PCWSTR kMainLink = u"\\DosDevices\\TKMAIN";
constexpr PCWSTR kExclusiveLink = u"\\DosDevices\\TKEXCL";

VOID Unload(PDRIVER_OBJECT) {
  TdDeleteNamedDevice(gMain, kMainLink);
  TdDeleteNamedDevice(gExclusive, kExclusiveLink);
  gMain = gExclusive = nullptr;
}

NTSTATUS CreateNamed(PDRIVER_OBJECT driver, PCWSTR deviceName, PCWSTR linkName, BOOLEAN exclusive, ULONG tag,
                     PDEVICE_OBJECT* out) {
  PDEVICE_OBJECT device;
  NTSTATUS status = TdCreateNamedDevice(driver,
                                        {.deviceName = deviceName,
                                         .linkName = linkName,
                                         .type = TK_DEVICE_TYPE,
                                         .extensionSize = sizeof(TkExtension),
                                         .exclusive = exclusive,
                                         .unprotectedLink = TRUE},
                                        &device);
  if (!NT_SUCCESS(status)) return status;
  TkExtension* ext = Ext(device);
  ext->tag = tag;
  KeInitializeSpinLock(&ext->ring.lock);
  ExInitializeFastMutex(&ext->mutex);
  KeInitializeDpc(&ext->completeDpc, CompleteDpc, nullptr);
  KeInitializeDpc(&ext->misbehaveDpc, MisbehaveDpc, nullptr);
  IoInitializeDpcRequest(device, MainDpc);
  *out = device;
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" NTSTATUS TkDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  gMain = gExclusive = gLeaked = nullptr;
  NTSTATUS status = CreateNamed(driver, u"\\Device\\TkMain", kMainLink, FALSE, kMainTag, &gMain);
  if (!NT_SUCCESS(status)) return status;
  status = CreateNamed(driver, u"\\Device\\TkExcl", kExclusiveLink, TRUE, kExclusiveTag, &gExclusive);
  if (!NT_SUCCESS(status)) {
    TdDeleteNamedDevice(gMain, kMainLink);
    return status;
  }
  IoRegisterShutdownNotification(gMain);
  TdSetDispatch(driver,
                {.create = DispatchCreateClose,
                 .cleanup = DispatchCreateClose,
                 .close = DispatchCreateClose,
                 .read = DispatchRead,
                 .write = DispatchWrite,
                 .control = DispatchControl,
                 .shutdown = DispatchShutdown,
                 .pnp = DispatchPnp,
                 .power = DispatchPower},
                Unload);
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}
