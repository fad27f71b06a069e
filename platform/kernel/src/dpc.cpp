// DPCs: one queue served by the DPC thread at DISPATCH_LEVEL, or drained by a test in
// manual mode. A DPC already queued is not queued again.
#include "qk/dpc.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel.h"

namespace qk {
namespace {

// Work state shared by the queueing calls, the DPC thread and the drain and wait helpers, guarded
// by mutex. KeInsertQueueDpc appends and signals wake, RunNext takes from the front, and idle is
// signalled once nothing is queued or running.
struct DpcQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<PKDPC> queue;
  bool manual = false;
  // Routines now executing outside the mutex. An empty queue alone does not mean idle, because
  // RunNext removes a DPC before it runs it.
  int running = 0;
  bool started = false;
};

DpcQueue& Queue() {
  // Allocated once and not destroyed, so the detached DPC thread can still use it while static
  // destructors run at exit.
  static DpcQueue* q = new DpcQueue;
  return *q;
}

// Marker for KDPC::DpcData. It is compared with null and not dereferenced: non-null means the DPC
// sits in the queue.
PVOID const kQueued = reinterpret_cast<PVOID>(uintptr_t{1});

// Runs the DPC taken off the queue; the mutex is not held.
void RunDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context, PVOID a1, PVOID a2, PDRIVER_OBJECT owner) {
  // The previous IRQL is put back afterwards, which matters when DpcDrain runs the routine on a
  // caller's own thread.
  KIRQL old = Self().irql;
  IrqlSet(DISPATCH_LEVEL);
  {
    DriverCall call(owner, "DPC routine");
    routine(dpc, context, a1, a2);
  }
  IrqlSet(old);
}

// Takes the next DPC and runs it; false when the queue is empty.
bool RunNext(DpcQueue& q, std::unique_lock<std::mutex>& lock) {
  if (q.queue.empty()) return false;
  PKDPC dpc = q.queue.front();
  q.queue.pop_front();
  // Everything the routine needs is copied while the mutex is held. Once it is released, another
  // thread may queue the same DPC again and overwrite its arguments, or the routine may free the
  // object.
  PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
  PVOID context = dpc->DeferredContext, a1 = dpc->SystemArgument1, a2 = dpc->SystemArgument2;
  auto owner = static_cast<PDRIVER_OBJECT>(dpc->Owner);
  // Cleared before the call, so a routine can queue its own DPC again and get TRUE.
  dpc->DpcData = nullptr;
  // Raised before the mutex is released. Otherwise DpcWaitIdle could see an empty queue and return
  // while this routine is still to run.
  q.running++;
  lock.unlock();
  RunDpc(dpc, routine, context, a1, a2, owner);
  lock.lock();
  q.running--;
  if (q.queue.empty() && q.running == 0) q.idle.notify_all();
  return true;
}

void DpcThread() {
  DpcQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    // In manual mode the thread sleeps even with work queued, leaving those DPCs to DpcDrain.
    q.wake.wait(lock, [&] { return !q.manual && !q.queue.empty(); });
    RunNext(q, lock);
  }
}

}  // namespace

void DpcSetManual(bool manual) {
  DpcQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  q.manual = manual;
  // Leaving manual mode may make already queued DPCs runnable, so the thread has to test its
  // condition again.
  q.wake.notify_all();
}

bool DpcIsManual() {
  DpcQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  return q.manual;
}

// Runs DPCs on the calling thread until the queue is empty, including those queued by the routines
// it runs, and returns how many ran.
size_t DpcDrain() {
  DpcQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  size_t count = 0;
  while (RunNext(q, lock)) ++count;
  return count;
}

size_t DpcQueued() {
  DpcQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  return q.queue.size();
}

void DpcWaitIdle() {
  DpcQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  // Nothing serves the queue by itself in manual mode, so waiting here might never end.
  if (q.manual) return;
  q.idle.wait(lock, [&] { return q.queue.empty() && q.running == 0; });
}

}  // namespace qk

using namespace qk;

extern "C" {

// Must not be applied to a queued DPC: clearing DpcData would let KeInsertQueueDpc add the same
// object twice.
VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  Dpc->Type = 0x13;
  Dpc->Importance = MediumImportance;
  Dpc->Number = 0;
  InitializeListHead(&Dpc->DpcListEntry);
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->SystemArgument1 = Dpc->SystemArgument2 = nullptr;
  Dpc->DpcData = nullptr;
  // The driver current at initialization is remembered, and RunDpc later makes the call on its
  // behalf.
  Dpc->Owner = Self().driver;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  DpcQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  // The pending entry keeps its first arguments; those of this call are dropped.
  if (Dpc->DpcData) return FALSE;
  Dpc->DpcData = kQueued;
  Dpc->SystemArgument1 = SystemArgument1;
  Dpc->SystemArgument2 = SystemArgument2;
  q.queue.push_back(Dpc);
  // The thread starts with the first DPC queued, even in manual mode, where it just sleeps.
  if (!q.started) {
    q.started = true;
    std::thread(DpcThread).detach();
  }
  q.wake.notify_one();
  return TRUE;
}

// Returns FALSE for a DPC that is not queued, which includes one whose routine is already running;
// this call does not wait for it.
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) {
  DpcQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  if (!Dpc->DpcData) return FALSE;
  for (auto it = q.queue.begin(); it != q.queue.end(); ++it) {
    if (*it == Dpc) {
      q.queue.erase(it);
      break;
    }
  }
  Dpc->DpcData = nullptr;
  // Removing the last entry can be what a DpcWaitIdle caller is waiting for.
  if (q.queue.empty() && q.running == 0) q.idle.notify_all();
  return TRUE;
}

VOID KeSetImportanceDpc(PRKDPC Dpc, KDPC_IMPORTANCE Importance) { Dpc->Importance = static_cast<UCHAR>(Importance); }

VOID KeFlushQueuedDpcs(void) {
  if (DpcIsManual()) DpcDrain();
  else DpcWaitIdle();
}

}  // extern "C"

namespace {
VOID IoDpcTrampoline(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2) {
  auto device = static_cast<PDEVICE_OBJECT>(DeferredContext);
  // Looked up when the DPC runs, not when it was queued, so the device's current routine is the
  // one called.
  PIO_DPC_ROUTINE routine = DeviceDpcRoutine(device);
  if (routine) routine(Dpc, device, static_cast<PIRP>(SystemArgument1), SystemArgument2);
}
}  // namespace

extern "C" {

VOID IoInitializeDpcRequest(PDEVICE_OBJECT DeviceObject, PIO_DPC_ROUTINE DpcRoutine) {
  DeviceSetDpcRoutine(DeviceObject, DpcRoutine);
  KeInitializeDpc(&DeviceObject->Dpc, IoDpcTrampoline, DeviceObject);
}

// The IRP and context travel as the two system arguments that IoDpcTrampoline unpacks. If the
// device's DPC is still queued, the new pair is discarded.
VOID IoRequestDpc(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
  KeInsertQueueDpc(&DeviceObject->Dpc, Irp, Context);
}

}  // extern "C"
