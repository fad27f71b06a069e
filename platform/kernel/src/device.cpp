// Device objects: creation with an extension, names, deletion deferred until the last
// reference goes, device stacks, shutdown notification.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "kernel.h"

namespace qk {
namespace {

// Puts a device object, its private record and the driver's extension in one zeroed block and
// counts references to it. IoCreateDevice starts the count at one and links the device to its
// driver; IoDeleteDevice unlinks it and drops that reference, so the block lives on while others
// hold it. One mutex guards linking, unlinking and the attachment chain, another the shutdown
// list.
constexpr uint32_t kDeviceMagic = 0x44657631;  // "Dev1"

struct DeviceBlock {
  DEVICE_OBJECT device;  // first: a PDEVICE_OBJECT is a DeviceBlock*
  uint32_t magic;
  std::atomic<long> refs;
  // Set once IoDeleteDevice has unlinked the device; the block may still exist then.
  bool deleted;
  DEVICE_POWER_STATE powerState;
  PIO_DPC_ROUTINE dpcRoutine;
  std::u16string name;
  size_t totalSize;
};

// Holds only for devices made by IoCreateDevice, which have the rest of the block behind them.
DeviceBlock* BlockOf(PDEVICE_OBJECT device) { return reinterpret_cast<DeviceBlock*>(device); }

// Rounds up to a multiple of 16 so the extension starts aligned: a 401-byte block would put it at
// 416.
constexpr size_t ExtensionOffset() { return (sizeof(DeviceBlock) + 15) & ~size_t{15}; }

std::mutex& StackMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::mutex& ShutdownMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<PDEVICE_OBJECT>& ShutdownDevices() {
  static auto* list = new std::vector<PDEVICE_OBJECT>;
  return *list;
}

// The destructor is called by hand because the block was built with placement new in calloc
// memory; it releases the name. The range is unregistered while the memory is still owned.
void Destroy(DeviceBlock* block) {
  ObjectUnregisterRange(block);
  block->magic = 0;
  block->~DeviceBlock();
  free(block);
}

}  // namespace

void DeviceReference(PDEVICE_OBJECT device) { BlockOf(device)->refs.fetch_add(1); }

void DeviceDereference(PDEVICE_OBJECT device) {
  DeviceBlock* block = BlockOf(device);
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  if (block->refs.fetch_sub(1) == 1) Destroy(block);
}

bool DeviceIsDeleted(PDEVICE_OBJECT device) { return BlockOf(device)->deleted; }

std::u16string DeviceName(PDEVICE_OBJECT device) { return BlockOf(device)->name; }

DEVICE_POWER_STATE DeviceRecordedPower(PDEVICE_OBJECT device) { return BlockOf(device)->powerState; }

void DeviceSetPowerState(PDEVICE_OBJECT device, DEVICE_POWER_STATE state) { BlockOf(device)->powerState = state; }

void DeviceSetDpcRoutine(PDEVICE_OBJECT device, PIO_DPC_ROUTINE routine) { BlockOf(device)->dpcRoutine = routine; }

PIO_DPC_ROUTINE DeviceDpcRoutine(PDEVICE_OBJECT device) { return BlockOf(device)->dpcRoutine; }

// Walks the driver's whole device list through NextDevice.
void DeviceClearInitializing(PDRIVER_OBJECT driver) {
  for (PDEVICE_OBJECT d = driver->DeviceObject; d; d = d->NextDevice) d->Flags &= ~DO_DEVICE_INITIALIZING;
}

// Returns a copy, so the caller can go through it without holding the mutex.
std::vector<PDEVICE_OBJECT> DeviceShutdownList() {
  std::lock_guard lock(ShutdownMutex());
  return ShutdownDevices();
}

}  // namespace qk

using namespace qk;

extern "C" {

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
  *DeviceObject = nullptr;
  // The output is already null here, so the failure returns below leave the caller with a null
  // device.
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoCreateDevice", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  size_t total = ExtensionOffset() + DeviceExtensionSize;
  void* memory = calloc(1, total);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  auto* block = new (memory) DeviceBlock{};
  block->magic = kDeviceMagic;
  block->refs = 1;
  block->powerState = PowerDeviceD0;
  block->totalSize = total;
  PDEVICE_OBJECT d = &block->device;
  d->Type = IO_TYPE_DEVICE;
  d->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
  d->DriverObject = DriverObject;
  d->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
  d->Characteristics = DeviceCharacteristics;
  // Without an extension the pointer is null rather than pointing past the block.
  d->DeviceExtension = DeviceExtensionSize ? static_cast<char*>(memory) + ExtensionOffset() : nullptr;
  d->DeviceType = DeviceType;
  d->StackSize = 1;
  // Starts signalled and resets when one waiter is released, so it works as a free lock.
  KeInitializeEvent(&d->DeviceLock, SynchronizationEvent, TRUE);
  if (DeviceName && DeviceName->Length) {
    block->name = ToU16(DeviceName);
    // The name goes in before the range is registered and the device linked, so if it is refused
    // only the block has to be undone.
    NTSTATUS status = ObjectInsertDevice(block->name, d);
    if (!NT_SUCCESS(status)) {
      block->~DeviceBlock();
      free(memory);
      return status;
    }
    d->Flags |= DO_DEVICE_HAS_NAME;
  }
  ObjectRegisterRange(memory, total);
  {
    std::lock_guard lock(StackMutex());
    // New devices go to the head, so the driver's list runs from newest to oldest.
    d->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = d;
  }
  *DeviceObject = d;
  return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoDeleteDevice", QK_CALLER)) return;
  DeviceBlock* block = BlockOf(DeviceObject);
  // A second delete while references remain does nothing, so the creation reference is dropped
  // just once.
  if (block->deleted) return;
  IoUnregisterShutdownNotification(DeviceObject);
  if (!block->name.empty()) ObjectRemoveDevice(block->name);
  {
    std::lock_guard lock(StackMutex());
    PDRIVER_OBJECT driver = DeviceObject->DriverObject;
    // Walks the links rather than the devices, so removing the head needs no special case.
    for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link; link = &(*link)->NextDevice) {
      if (*link == DeviceObject) {
        *link = DeviceObject->NextDevice;
        break;
      }
    }
    block->deleted = true;
  }
  // Must come last, since it may free the block.
  DeviceDereference(DeviceObject);
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject) {
  std::lock_guard lock(StackMutex());
  while (DeviceObject->AttachedDevice) DeviceObject = DeviceObject->AttachedDevice;
  return DeviceObject;
}

// The caller owes one ObDereferenceObject for the returned device.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject) {
  PDEVICE_OBJECT top = IoGetAttachedDevice(DeviceObject);
  DeviceReference(top);
  return top;
}

// Attaches above the current top of the stack, not directly to the target, and returns the device
// it landed on. If that top is already deleted it returns null and changes nothing.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
  std::lock_guard lock(StackMutex());
  PDEVICE_OBJECT top = TargetDevice;
  while (top->AttachedDevice) top = top->AttachedDevice;
  if (DeviceIsDeleted(top)) return nullptr;
  top->AttachedDevice = SourceDevice;
  // One more than the device below: over a lone device with StackSize 1, the new top gets 2.
  SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  SourceDevice->AlignmentRequirement = std::max(SourceDevice->AlignmentRequirement, top->AlignmentRequirement);
  return top;
}

// Takes the lower device, the one the attach call returned.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
  std::lock_guard lock(StackMutex());
  TargetDevice->AttachedDevice = nullptr;
}

// Tells objects apart by the type code in their first field; anything but a device is left alone.
VOID ObReferenceObject(PVOID Object) {
  auto* type = static_cast<CSHORT*>(Object);
  if (*type == IO_TYPE_DEVICE) DeviceReference(static_cast<PDEVICE_OBJECT>(Object));
}

VOID ObDereferenceObject(PVOID Object) {
  auto* type = static_cast<CSHORT*>(Object);
  if (*type == IO_TYPE_DEVICE) DeviceDereference(static_cast<PDEVICE_OBJECT>(Object));
}

NTSTATUS IoRegisterShutdownNotification(PDEVICE_OBJECT DeviceObject) {
  std::lock_guard lock(ShutdownMutex());
  auto& list = ShutdownDevices();
  // Registering twice keeps one entry. New ones go to the front, so the latest registered comes
  // first.
  if (std::find(list.begin(), list.end(), DeviceObject) == list.end()) list.insert(list.begin(), DeviceObject);
  DeviceObject->Flags |= DO_SHUTDOWN_REGISTERED;
  return STATUS_SUCCESS;
}

// Harmless for a device that was not registered, which lets IoDeleteDevice call it without
// checking.
VOID IoUnregisterShutdownNotification(PDEVICE_OBJECT DeviceObject) {
  std::lock_guard lock(ShutdownMutex());
  auto& list = ShutdownDevices();
  list.erase(std::remove(list.begin(), list.end(), DeviceObject), list.end());
  DeviceObject->Flags &= ~DO_SHUTDOWN_REGISTERED;
}

}  // extern "C"
