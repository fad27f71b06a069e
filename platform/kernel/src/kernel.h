// Shared internals of the kernel layer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qk/verifier.h"
#include "wdm.h"

struct _EPROCESS;

namespace qk {

// Per-thread kernel state.
struct ThreadState {
  KIRQL irql = PASSIVE_LEVEL;
  _EPROCESS* process = nullptr;     // the process of the request being run, null for the system
  PDRIVER_OBJECT driver = nullptr;  // the driver whose routine runs
  const char* routine = nullptr;    // what that routine is ("IRP_MJ_READ dispatch", "DPC"...)
  std::vector<uint32_t> deferredVectors;  // interrupts raised while masked by this thread's IRQL
  unsigned fastMutexesHeld = 0;           // ExAcquireFastMutex holds (each keeps the thread at APC_LEVEL)
};
ThreadState& Self();
// A unique non-zero token of the calling thread (spin lock and mutex owners).
inline ULONG_PTR SelfToken() { return reinterpret_cast<ULONG_PTR>(&Self()); }

// Sets the thread's IRQL; lowering it delivers interrupts deferred above the new level.
void IrqlSet(KIRQL irql);

// Marks a call into a driver routine: sets the running driver and routine, and checks
// on return that the routine left the IRQL as it found it.
class DriverCall {
 public:
  DriverCall(PDRIVER_OBJECT driver, const char* routine);
  // For a routine that must return at another IRQL than the current one (a cancel routine
  // entered with the cancel spin lock held releases it).
  DriverCall(PDRIVER_OBJECT driver, const char* routine, KIRQL returnIrql);
  ~DriverCall();
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

 private:
  PDRIVER_OBJECT savedDriver_;
  const char* savedRoutine_;
  KIRQL irql_;
};

// Reports a violation; `caller` is the return address of the kernel routine's caller.
void VerifierReportViolation(VerifierCheck check, const char* routine, const void* caller, std::string detail);
#define QK_CALLER __builtin_return_address(0)
// Reports CallAboveIrql when the current IRQL is above `maxIrql`; true when it was.
bool VerifierIrqlAbove(KIRQL maxIrql, const char* routine, const void* caller);
// Reports IrqlBelowFastMutex when `newIrql` is below APC_LEVEL while the thread holds a fast
// mutex; true when it was.
bool VerifierIrqlBelowFastMutex(KIRQL newIrql, const char* routine, const void* caller);

// Object registry for kernel-object probes.
void ObjectRegisterRange(const void* base, size_t length);
void ObjectUnregisterRange(const void* base);

// Pool and MDL accounting per driver, for the unload checks.
size_t PoolCountOwnedBy(PDRIVER_OBJECT driver, std::string* sample);
size_t MdlCountOwnedBy(PDRIVER_OBJECT driver);

// Live object counts behind KernelCountsNow (qk/counts.h).
struct LiveCounts {
  std::atomic<int64_t> poolBlocks{0};
  std::atomic<int64_t> poolBytes{0};
  std::atomic<int64_t> irps{0};
  std::atomic<int64_t> mdls{0};
  std::atomic<int64_t> files{0};
};
LiveCounts& Live();

// Interrupts deferred on this thread and now unmasked.
void InterruptRunDeferred(KIRQL newIrql);

// Devices.
void DeviceDereference(PDEVICE_OBJECT device);
void DeviceReference(PDEVICE_OBJECT device);
bool DeviceIsDeleted(PDEVICE_OBJECT device);
void DeviceClearInitializing(PDRIVER_OBJECT driver);
std::u16string DeviceName(PDEVICE_OBJECT device);

// Names.
std::u16string ToU16(const UNICODE_STRING* s);
std::string ToUtf8(const std::u16string& s);
std::u16string FoldCase(const std::u16string& s);

// Processes.
_EPROCESS* ProcessSystem();
pid_t ProcessPid(_EPROCESS* process);
unsigned ProcessPointerBits(_EPROCESS* process);
// Copies between the host and a process's memory; false on any fault.
bool ProcessRead(_EPROCESS* process, const void* address, void* buffer, size_t length);
bool ProcessWrite(_EPROCESS* process, void* address, const void* data, size_t length);

// Virtual clock support for waits: advances the clock through the timers due up to
// `deadlineNs`, stopping early once `done()` holds. Returns done().
bool ClockAdvanceUntil(int64_t deadlineNs, const std::function<bool()>& done);
// 100 ns wait interval (negative relative, positive absolute system time) to a clock deadline.
int64_t ClockDeadlineFromInterval(LONGLONG interval);

}  // namespace qk

namespace qk {
// Spin lock word operations without IRQL changes; false (and a report) on misuse.
bool SpinAcquire(PKSPIN_LOCK lock, const char* routine, const void* caller);
bool SpinRelease(PKSPIN_LOCK lock, const char* routine, const void* caller);
}  // namespace qk

namespace qk {
// Namespace entries. Names are case-insensitive; "\DosDevices\", "\GLOBAL??\" and
// "\DosDevices\Global\" are aliases of "\??\".
NTSTATUS ObjectInsertDevice(const std::u16string& name, PDEVICE_OBJECT device);
void ObjectRemoveDevice(const std::u16string& name);
// Resolves a kernel or user-mode name to the named device and the rest of the name.
PDEVICE_OBJECT ObjectResolve(const std::u16string& name, std::u16string* remainder);
// The device lock: opening checks and reference counts of the namespace's devices.
std::mutex& ObjectMutex();
// Instance path of a physical device made by the PnP manager ("PCI\VEN_..\3&1"), or empty.
std::u16string PnpInstancePath(PDEVICE_OBJECT physicalDevice);
}  // namespace qk

namespace qk {
// Shutdown notification list, newest first.
std::vector<PDEVICE_OBJECT> DeviceShutdownList();
DEVICE_POWER_STATE DeviceRecordedPower(PDEVICE_OBJECT device);
void DeviceSetPowerState(PDEVICE_OBJECT device, DEVICE_POWER_STATE state);
}  // namespace qk

namespace qk {
// IRPs made by the kernel. `finish` runs once the IRP has completed all the way up (the
// I/O manager's completion); it owns the allocation's reference and calls IrpRelease.
PIRP IrpAllocate(CCHAR stackSize);
void IrpSetFinish(PIRP irp, std::function<void(PIRP)> finish);
void IrpAddRef(PIRP irp);
void IrpRelease(PIRP irp);
void IrpSetProcess(PIRP irp, _EPROCESS* process);
_EPROCESS* IrpProcess(PIRP irp);
// Sends the IRP (its next stack location filled in) to `device` at
// PASSIVE_LEVEL, waits for it, frees it and returns its final status block.
IO_STATUS_BLOCK IrpSendSync(PDEVICE_OBJECT device, PIRP irp);
// The I/O manager's handler for majors a driver does not serve.
NTSTATUS IrpInvalidDeviceRequest(PDEVICE_OBJECT device, PIRP irp);
const char* IrpMajorName(UCHAR major);
}  // namespace qk

namespace qk {
// Runs fn on the system worker thread at PASSIVE_LEVEL.
void WorkerQueue(std::function<void()> fn);

// Sets the current process for the scope (the process a request runs for).
class ProcessScope {
 public:
  explicit ProcessScope(_EPROCESS* process) : saved_(Self().process) { Self().process = process; }
  ~ProcessScope() { Self().process = saved_; }
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;

 private:
  _EPROCESS* saved_;
};
}  // namespace qk

namespace qk {
void DeviceSetDpcRoutine(PDEVICE_OBJECT device, PIO_DPC_ROUTINE routine);
PIO_DPC_ROUTINE DeviceDpcRoutine(PDEVICE_OBJECT device);
}  // namespace qk
