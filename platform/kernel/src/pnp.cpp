// The PnP manager: device nodes made of a bus physical device object and the driver's
// stack above it, their resources, the PnP IRPs tests and the machine host send, and
// IoGetDeviceProperty.
#include <cstdio>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "kernel.h"
#include "qk/loader.h"
#include "qk/pnpmgr.h"

namespace qk {

// Plays both the PnP manager above a driver's stack and the PCI bus below it. PnpAddDevice creates
// the physical device, lists its node and calls the driver's AddDevice; later calls build an IRP,
// send it to the top of the stack and wait for its result. IRPs that the drivers pass down end in
// BusDispatchPnp or BusDispatchPower, which complete them. The node pointer is the caller's handle
// until PnpRemoveDevice succeeds and deletes it. Power IRPs are also kept in a shared set until
// PoStartNextPowerIrp removes them, so one that finishes without such a call is reported.
struct PnpNode {
  PnpDevice device;
  PDEVICE_OBJECT physical = nullptr;
  // Hardware ID, then a suffix made from bus and slot. Interface names are built from it.
  std::u16string instance;
};

namespace {

std::mutex& NodesMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<PDEVICE_OBJECT, PnpNode*>& Nodes() {
  static auto* nodes = new std::map<PDEVICE_OBJECT, PnpNode*>;
  return *nodes;
}

// Power IRPs on their way whose driver has not yet called PoStartNextPowerIrp.
std::mutex& PowerMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// The pointers are compared and never dereferenced, so an entry may outlast its IRP.
std::set<PIRP>& PowerAwaitingStart() {
  static auto* irps = new std::set<PIRP>;
  return *irps;
}

// Returns null for anything but a listed physical device, including the driver's own device object
// above it. The lock covers the lookup only: the node must not be removed while the caller uses
// it.
PnpNode* NodeOf(PDEVICE_OBJECT physical) {
  std::lock_guard lock(NodesMutex());
  auto it = Nodes().find(physical);
  return it == Nodes().end() ? nullptr : it->second;
}

// What a PCI bus answers for its function: the slot as the UI number, and the device
// powered off in every sleeping state.
void BusFillCapabilities(PDEVICE_OBJECT physical, PDEVICE_CAPABILITIES caps) {
  if (!caps) return;
  PnpNode* node = NodeOf(physical);
  if (node) caps->UINumber = node->device.slotNumber;
  caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
  for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s) caps->DeviceState[s] = PowerDeviceD3;
}

// The bus driver under every device node: it succeeds the PnP and power IRPs that
// reach it and leaves the status of those it does not know.
NTSTATUS BusDispatchPnp(PDEVICE_OBJECT physical, PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  if (sp->MinorFunction == IRP_MN_QUERY_CAPABILITIES) {
    BusFillCapabilities(physical, sp->Parameters.DeviceCapabilities.Capabilities);
  }
  switch (sp->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_CAPABILITIES:
    case IRP_MN_QUERY_PNP_DEVICE_STATE:
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    // The status stays what SendPnp put there, STATUS_NOT_SUPPORTED, unless a driver above changed
    // it.
    default:
      break;
  }
  // Read before completion, after which the IRP may no longer exist.
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The bus takes part in the power protocol like any driver and starts the next IRP before
// completing this one. It accepts every power request and records no state.
NTSTATUS BusDispatchPower(PDEVICE_OBJECT, PIRP irp) {
  PoStartNextPowerIrp(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS BusDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_PNP] = BusDispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = BusDispatchPower;
  return STATUS_SUCCESS;
}

PDRIVER_OBJECT BusDriver() {
  // The static initialiser runs once, on first use, and other threads wait for it; later calls
  // return the same driver object.
  static PDRIVER_OBJECT bus = [] {
    PDRIVER_OBJECT d = nullptr;
    LoadDriver(BusDriverEntry, u"PCI", &d);
    return d;
  }();
  return bus;
}

// Makes one full descriptor holding all the resources. The caller frees the list.
PCM_RESOURCE_LIST BuildResources(const PnpDevice& device, const std::vector<PnpResource>& resources) {
  size_t count = resources.size();
  // CM_RESOURCE_LIST already has room for one partial descriptor, so three resources add space for
  // two more, and none add nothing.
  size_t size = sizeof(CM_RESOURCE_LIST) + (count ? count - 1 : 0) * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
  auto* list = static_cast<PCM_RESOURCE_LIST>(calloc(1, size));
  if (!list) return nullptr;
  list->Count = 1;
  CM_FULL_RESOURCE_DESCRIPTOR& full = list->List[0];
  full.InterfaceType = PCIBus;
  full.BusNumber = device.busNumber;
  full.PartialResourceList.Version = 1;
  full.PartialResourceList.Revision = 1;
  full.PartialResourceList.Count = static_cast<ULONG>(count);
  for (size_t i = 0; i < count; ++i) {
    const PnpResource& r = resources[i];
    // The array is declared with one element; higher indexes reach into the extra space allocated
    // above.
    CM_PARTIAL_RESOURCE_DESCRIPTOR& d = full.PartialResourceList.PartialDescriptors[i];
    switch (r.kind) {
      case PnpResource::Kind::Port:
        d.Type = CmResourceTypePort;
        d.ShareDisposition = CmResourceShareDeviceExclusive;
        d.Flags = CM_RESOURCE_PORT_IO;
        d.u.Port.Start.QuadPart = static_cast<LONGLONG>(r.start);
        d.u.Port.Length = static_cast<ULONG>(r.length);
        break;
      case PnpResource::Kind::Memory:
        d.Type = CmResourceTypeMemory;
        d.ShareDisposition = CmResourceShareDeviceExclusive;
        d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
        d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(r.start);
        d.u.Memory.Length = static_cast<ULONG>(r.length);
        break;
      case PnpResource::Kind::Interrupt:
        d.Type = CmResourceTypeInterrupt;
        // Level-sensitive PCI interrupt lines can be shared between devices, while ports and
        // memory belong to one device.
        d.ShareDisposition = CmResourceShareShared;
        d.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        d.u.Interrupt.Level = static_cast<USHORT>(r.level);
        d.u.Interrupt.Vector = r.vector;
        d.u.Interrupt.Affinity = static_cast<KAFFINITY>(r.affinity);
        break;
    }
  }
  return list;
}

// Sends an IRP_MJ_PNP to the top of the node's stack; `setup` fills its parameters.
template <typename Setup>
IO_STATUS_BLOCK SendPnp(PnpNode* node, UCHAR minor, Setup setup) {
  // Looked up for each request, so devices attached since the last one are included. The top
  // device's StackSize gives the IRP a stack location for each device below it.
  PDEVICE_OBJECT top = IoGetAttachedDevice(node->physical);
  PIRP irp = IrpAllocate(top->StackSize);
  if (!irp) return IO_STATUS_BLOCK{{STATUS_INSUFFICIENT_RESOURCES}, 0};
  // A minor function that no driver handles thus comes back as not supported and not as a success.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->MajorFunction = IRP_MJ_PNP;
  sp->MinorFunction = minor;
  // Fills the next stack location, which becomes the current one when the top driver receives the
  // IRP.
  setup(sp);
  return IrpSendSync(top, irp);
}

NTSTATUS SendPnpMinor(PnpNode* node, UCHAR minor) {
  return SendPnp(node, minor, [](PIO_STACK_LOCATION) {}).Status;
}

// Works like SendPnp, but also checks that PoStartNextPowerIrp was called for the IRP before it
// finished.
NTSTATUS SendPower(PnpNode* node, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state) {
  PDEVICE_OBJECT top = IoGetAttachedDevice(node->physical);
  PIRP irp = IrpAllocate(top->StackSize);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->MajorFunction = IRP_MJ_POWER;
  sp->MinorFunction = minor;
  sp->Parameters.Power.Type = type;
  sp->Parameters.Power.State = state;
  // Shutdown also compares greater than PowerSystemWorking, so it is tested first.
  // PowerSystemSleeping3 gives sleep; PowerSystemWorking or any device state gives none. The type
  // is checked before SystemState because the state is a union.
  sp->Parameters.Power.ShutdownType =
      type == SystemPowerState && state.SystemState == PowerSystemShutdown ? PowerActionShutdown
      : type == SystemPowerState && state.SystemState > PowerSystemWorking ? PowerActionSleep
                                                                           : PowerActionNone;
  {
    std::lock_guard lock(PowerMutex());
    // Entered before sending, because the driver may call PoStartNextPowerIrp before IrpSendSync
    // returns.
    PowerAwaitingStart().insert(irp);
  }
  NTSTATUS status = IrpSendSync(top, irp).Status;
  bool started;
  {
    std::lock_guard lock(PowerMutex());
    // Nothing left to erase means that PoStartNextPowerIrp took the entry. Erasing also keeps a
    // later IRP at the same address from meeting a stale one.
    started = PowerAwaitingStart().erase(irp) == 0;
  }
  if (!started) {
    VerifierReportViolation(VerifierCheck::PowerIrpNotStarted, "IoCompleteRequest", nullptr,
                            "every driver that finishes with a power IRP, passing it down or completing it, "
                            "calls PoStartNextPowerIrp first");
  }
  return status;
}

// The needed size is reported even when the buffer is too small, so a caller can ask with length
// 0, allocate and ask again.
NTSTATUS PutProperty(const void* data, ULONG size, ULONG bufferLength, PVOID buffer, PULONG resultLength) {
  *resultLength = size;
  if (bufferLength < size) return STATUS_BUFFER_TOO_SMALL;
  memcpy(buffer, data, size);
  return STATUS_SUCCESS;
}

// The first null ends the string and the second ends the list: `AB` takes four characters, 8
// bytes.
NTSTATUS PutMultiString(const std::u16string& text, ULONG bufferLength, PVOID buffer, PULONG resultLength) {
  std::u16string multi = text;
  multi.push_back(0);
  multi.push_back(0);
  return PutProperty(multi.data(), static_cast<ULONG>(multi.size() * sizeof(WCHAR)), bufferLength, buffer,
                     resultLength);
}

// Widens byte by byte, which is right for ASCII text only.
std::u16string Ascii(const char* text) { return std::u16string(text, text + strlen(text)); }

}  // namespace

// An empty path means that the device has no node; IoRegisterDeviceInterface rejects the device on
// that sign.
std::u16string PnpInstancePath(PDEVICE_OBJECT physicalDevice) {
  PnpNode* node = NodeOf(physicalDevice);
  return node ? node->instance : std::u16string();
}

// On failure the caller gets a null node and nothing stays listed. A driver without an AddDevice
// routine is refused before anything is created.
NTSTATUS PnpAddDevice(PDRIVER_OBJECT driver, const PnpDevice& device, PnpNode** node) {
  *node = nullptr;
  PDRIVER_ADD_DEVICE addDevice = driver->DriverExtension ? driver->DriverExtension->AddDevice : nullptr;
  if (!addDevice) return STATUS_NOT_SUPPORTED;
  static std::atomic<unsigned> serial{0};
  char name[48];
  // The counter makes names unique across threads, starting at `\Device\QkPnp0001`.
  snprintf(name, sizeof name, "\\Device\\QkPnp%04u", serial.fetch_add(1) + 1);
  std::u16string deviceName = Ascii(name);
  UNICODE_STRING uname;
  // Points into deviceName without copying, so that string must live until IoCreateDevice returns.
  uname.Buffer = deviceName.data();
  uname.Length = uname.MaximumLength = static_cast<USHORT>(deviceName.size() * sizeof(WCHAR));
  auto* n = new PnpNode{device, nullptr, {}};
  char instance[48];
  // The slot is shifted past the three function bits of a PCI address: bus 2, slot 3 gives
  // `\3&2&0&18`, as 3 << 3 is 0x18.
  snprintf(instance, sizeof instance, "\\3&%X&0&%02X", device.busNumber, device.slotNumber << 3);
  n->instance = device.hardwareId + Ascii(instance);
  NTSTATUS status;
  {
    DriverCall call(BusDriver(), "bus enumeration");
    status = IoCreateDevice(BusDriver(), 0, &uname, FILE_DEVICE_BUS_EXTENDER, FILE_DEVICE_SECURE_OPEN, FALSE,
                            &n->physical);
  }
  if (!NT_SUCCESS(status)) {
    delete n;
    return status;
  }
  // The I/O manager clears DO_DEVICE_INITIALIZING only for devices made in DriverEntry. This one
  // is made later, and a driver could not attach to it with the flag set.
  n->physical->Flags = (n->physical->Flags | DO_BUS_ENUMERATED_DEVICE) & ~DO_DEVICE_INITIALIZING;
  {
    std::lock_guard lock(NodesMutex());
    // Listed before AddDevice runs, since the driver may register an interface or read properties
    // there, and both look up the node.
    Nodes()[n->physical] = n;
  }
  {
    DriverCall call(driver, "AddDevice");
    status = addDevice(driver, n->physical);
  }
  if (!NT_SUCCESS(status)) {
    {
      std::lock_guard lock(NodesMutex());
      // The node leaves the map before its device is deleted, so no lookup can find it half
      // destroyed.
      Nodes().erase(n->physical);
    }
    IoDeleteDevice(n->physical);
    delete n;
    return status;
  }
  *node = n;
  return status;
}

PDEVICE_OBJECT PnpPhysicalDevice(PnpNode* node) { return node->physical; }

NTSTATUS PnpStartDevice(PnpNode* node) {
  PCM_RESOURCE_LIST raw = BuildResources(node->device, node->device.raw);
  PCM_RESOURCE_LIST translated = BuildResources(node->device, node->device.translated);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  // Raw resources are addresses as the bus sees them and translated ones as the processor does;
  // the driver needs both, so one failed list cancels the start.
  if (raw && translated) {
    status = SendPnp(node, IRP_MN_START_DEVICE, [&](PIO_STACK_LOCATION sp) {
               sp->Parameters.StartDevice.AllocatedResources = raw;
               sp->Parameters.StartDevice.AllocatedResourcesTranslated = translated;
             }).Status;
  }
  // The IRP has finished, so the lists go; a driver must copy what it wants to keep while handling
  // the start. Freeing a null list does nothing.
  free(raw);
  free(translated);
  return status;
}

NTSTATUS PnpQueryStopDevice(PnpNode* node) { return SendPnpMinor(node, IRP_MN_QUERY_STOP_DEVICE); }
NTSTATUS PnpCancelStopDevice(PnpNode* node) { return SendPnpMinor(node, IRP_MN_CANCEL_STOP_DEVICE); }
NTSTATUS PnpStopDevice(PnpNode* node) { return SendPnpMinor(node, IRP_MN_STOP_DEVICE); }
NTSTATUS PnpQueryRemoveDevice(PnpNode* node) { return SendPnpMinor(node, IRP_MN_QUERY_REMOVE_DEVICE); }
NTSTATUS PnpCancelRemoveDevice(PnpNode* node) { return SendPnpMinor(node, IRP_MN_CANCEL_REMOVE_DEVICE); }
NTSTATUS PnpSurpriseRemoval(PnpNode* node) { return SendPnpMinor(node, IRP_MN_SURPRISE_REMOVAL); }

NTSTATUS PnpRemoveDevice(PnpNode* node) {
  NTSTATUS status = SendPnpMinor(node, IRP_MN_REMOVE_DEVICE);
  // A refused removal leaves the node listed and usable. After success the caller's pointer is
  // dead.
  if (!NT_SUCCESS(status)) return status;
  {
    std::lock_guard lock(NodesMutex());
    // Done first, because a new device could reuse the address once this one is deleted and would
    // then find the old node.
    Nodes().erase(node->physical);
  }
  {
    DriverCall call(BusDriver(), "bus removal");
    IoDeleteDevice(node->physical);
  }
  delete node;
  return status;
}

NTSTATUS PnpQueryCapabilities(PnpNode* node, DEVICE_CAPABILITIES* capabilities) {
  memset(capabilities, 0, sizeof *capabilities);
  capabilities->Size = sizeof(DEVICE_CAPABILITIES);
  capabilities->Version = 1;
  // Slot in the high word, function 0 in the low word: slot 3 gives 0x30000.
  capabilities->Address = (node->device.slotNumber << 16);
  // Stands for an unknown number until BusFillCapabilities writes the slot, which needs the IRP to
  // reach the bus.
  capabilities->UINumber = 0xFFFFFFFF;
  return SendPnp(node, IRP_MN_QUERY_CAPABILITIES, [&](PIO_STACK_LOCATION sp) {
           sp->Parameters.DeviceCapabilities.Capabilities = capabilities;
         }).Status;
}

// The state flags come back in Information, not in a stack parameter, and are stored even when the
// status is a failure.
NTSTATUS PnpQueryDeviceState(PnpNode* node, ULONG* state) {
  IO_STATUS_BLOCK result = SendPnp(node, IRP_MN_QUERY_PNP_DEVICE_STATE, [](PIO_STACK_LOCATION) {});
  *state = static_cast<ULONG>(result.Information);
  return result.Status;
}

NTSTATUS PowerSetSystemState(PnpNode* node, SYSTEM_POWER_STATE state) {
  POWER_STATE s;
  // POWER_STATE is a union, so only the member that matches the type passed to SendPower is set.
  s.SystemState = state;
  return SendPower(node, IRP_MN_SET_POWER, SystemPowerState, s);
}

NTSTATUS PowerSetDeviceState(PnpNode* node, DEVICE_POWER_STATE state) {
  POWER_STATE s;
  s.DeviceState = state;
  return SendPower(node, IRP_MN_SET_POWER, DevicePowerState, s);
}

NTSTATUS PowerQuerySystemState(PnpNode* node, SYSTEM_POWER_STATE state) {
  POWER_STATE s;
  s.SystemState = state;
  return SendPower(node, IRP_MN_QUERY_POWER, SystemPowerState, s);
}

NTSTATUS PowerQueryDeviceState(PnpNode* node, DEVICE_POWER_STATE state) {
  POWER_STATE s;
  s.DeviceState = state;
  return SendPower(node, IRP_MN_QUERY_POWER, DevicePowerState, s);
}

DEVICE_POWER_STATE PowerRecordedState(PDEVICE_OBJECT device) { return DeviceRecordedPower(device); }

// Goes to the registered device itself and not to the top of its stack, so that device's own
// StackSize is enough.
NTSTATUS SendShutdown(PDEVICE_OBJECT device) {
  PIRP irp = IrpAllocate(device->StackSize);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_SHUTDOWN;
  return IrpSendSync(device, irp).Status;
}

NTSTATUS SystemShutdown() {
  NTSTATUS result = STATUS_SUCCESS;
  for (PDEVICE_OBJECT device : DeviceShutdownList()) {
    NTSTATUS status = SendShutdown(device);
    // A failure does not stop the loop: the remaining devices still get their IRP, and the last
    // failure is returned.
    if (!NT_SUCCESS(status)) result = status;
  }
  return result;
}

}  // namespace qk

using namespace qk;

extern "C" {

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength) {
  *ResultLength = 0;
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoGetDeviceProperty", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  // Only a physical device made by PnpAddDevice has properties; a driver passing its own device
  // object gets an error.
  PnpNode* node = NodeOf(DeviceObject);
  if (!node) return STATUS_INVALID_DEVICE_REQUEST;
  const PnpDevice& d = node->device;
  switch (DeviceProperty) {
    case DevicePropertyHardwareID:
      return PutMultiString(d.hardwareId, BufferLength, PropertyBuffer, ResultLength);
    case DevicePropertyCompatibleIDs: {
      char text[40];
      // Vendor and device alone, less specific than the hardware ID: 0x1234 and 0x5678 give
      // `PCI\VEN_1234&DEV_5678`.
      snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X", d.vendorId, d.deviceId);
      return PutMultiString(Ascii(text), BufferLength, PropertyBuffer, ResultLength);
    }
    case DevicePropertyPhysicalDeviceObjectName: {
      std::u16string name = DeviceName(DeviceObject);
      // The terminator counts towards the size reported to the caller.
      name.push_back(0);
      return PutProperty(name.data(), static_cast<ULONG>(name.size() * sizeof(WCHAR)), BufferLength, PropertyBuffer,
                         ResultLength);
    }
    case DevicePropertyBusNumber: {
      ULONG bus = d.busNumber;
      return PutProperty(&bus, sizeof bus, BufferLength, PropertyBuffer, ResultLength);
    }
    case DevicePropertyAddress: {
      ULONG address = d.slotNumber << 16;
      return PutProperty(&address, sizeof address, BufferLength, PropertyBuffer, ResultLength);
    }
    case DevicePropertyLegacyBusType: {
      INTERFACE_TYPE type = PCIBus;
      return PutProperty(&type, sizeof type, BufferLength, PropertyBuffer, ResultLength);
    }
    default:
      return STATUS_INVALID_PARAMETER_2;
  }
}

// Erasing an absent IRP does nothing, so several drivers in a stack can each call this for the
// same one.
VOID PoStartNextPowerIrp(PIRP Irp) {
  std::lock_guard lock(PowerMutex());
  PowerAwaitingStart().erase(Irp);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }

POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
  POWER_STATE previous;
  // Read before the new state is stored. A system state is not recorded, and that call too returns
  // the device's power state.
  previous.DeviceState = DeviceRecordedPower(DeviceObject);
  if (Type == DevicePowerState) DeviceSetPowerState(DeviceObject, State.DeviceState);
  return previous;
}

}  // extern "C"
