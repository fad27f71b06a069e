// Interrupt lines and objects. Asserting a level-sensitive line runs the connected ISRs
// on the asserting thread at device IRQL under the interrupt spin lock, again and again
// while the line stays asserted and an ISR claims it. A thread whose IRQL masks the
// interrupt (it holds the interrupt lock, say) defers it until it lowers its IRQL.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "kernel.h"
#include "qk/bus.h"

// A connected service routine and the terms on which it runs. IoConnectInterrupt creates it and
// IoDisconnectInterrupt deletes it.
struct _KINTERRUPT {
  uint32_t vector;
  KIRQL irql;
  // The level at which the routine runs and its lock is held, at least irql. Masking decisions
  // compare against this field.
  KIRQL synchronizeIrql;
  // Points to the driver's lock if one was supplied, otherwise to ownLock.
  PKSPIN_LOCK lock;
  KSPIN_LOCK ownLock;
  PKSERVICE_ROUTINE routine;
  PVOID context;
  KINTERRUPT_MODE mode;
  bool shared;
  PDRIVER_OBJECT owner;
};

namespace qk {
namespace {

// Bounds the service loop, so an ISR that claims the interrupt without quieting its device cannot
// hang the asserting thread.
constexpr int kStormRounds = 100000;

struct Line {
  // The line is asserted while this set is not empty. When two devices share it and one lets go,
  // the line stays asserted for the other; a source asserting twice counts once.
  std::set<const void*> sources;
  std::vector<PKINTERRUPT> interrupts;
  bool servicing = false;
  std::thread::id servicer;
  // Set when the line is asserted during servicing, so the servicing thread makes another pass.
  bool again = false;
};

// Guards every line with one mutex, which is released while ISRs run. Map nodes do not move, so a
// Line reference stays valid across that gap.
struct Lines {
  std::mutex mutex;
  std::condition_variable serviced;
  std::map<uint32_t, Line> lines;
};

Lines& TheLines() {
  static Lines* lines = new Lines;
  return *lines;
}

bool RunIsr(PKINTERRUPT interrupt) {
  KIRQL old = Self().irql;
  // The IRQL goes up before the lock is taken. An interrupt asserted by this thread under the lock
  // is then deferred instead of spinning on a lock it already holds.
  IrqlSet(interrupt->synchronizeIrql);
  SpinAcquire(interrupt->lock, "interrupt dispatch", nullptr);
  BOOLEAN claimed;
  {
    DriverCall call(interrupt->owner, "interrupt service routine");
    claimed = interrupt->routine(interrupt, interrupt->context);
  }
  SpinRelease(interrupt->lock, "interrupt dispatch", nullptr);
  IrqlSet(old);
  return claimed != FALSE;
}

// Remembers the vector for this thread, once however often it is asserted; the level of the line
// is looked at again later.
void Defer(uint32_t vector) {
  auto& deferred = Self().deferredVectors;
  if (std::find(deferred.begin(), deferred.end(), vector) == deferred.end()) deferred.push_back(vector);
}

// Services the line; the lock is held on entry and exit.
void Service(Lines& all, uint32_t vector, std::unique_lock<std::mutex>& lock) {
  Line& line = all.lines[vector];
  // One thread services a line at a time. This also covers an ISR that asserts its own line: it
  // returns at once and the outer loop picks the request up.
  if (line.servicing) {
    line.again = true;
    return;
  }
  line.servicing = true;
  line.servicer = std::this_thread::get_id();
  for (int round = 0;; ++round) {
    line.again = false;
    // Copied because interrupts may be connected or disconnected while the mutex is released.
    std::vector<PKINTERRUPT> interrupts = line.interrupts;
    lock.unlock();
    bool claimed = false;
    for (PKINTERRUPT interrupt : interrupts) {
      // A masked interrupt does not count as claimed, so the loop does not spin on it.
      if (Self().irql >= interrupt->synchronizeIrql) Defer(vector);
      else claimed |= RunIsr(interrupt);
    }
    lock.lock();
    // Another round needs the line still asserted, and either a claim or a new assertion in this
    // one. An asserted line that nobody claims is left alone.
    if (line.sources.empty() || (!claimed && !line.again)) break;
    if (round == kStormRounds) {
      lock.unlock();
      char detail[96];
      snprintf(detail, sizeof detail, "vector %u: the ISR claimed the line %d times and it stays asserted", vector,
               kStormRounds);
      VerifierReportViolation(VerifierCheck::InterruptStorm, "interrupt dispatch", nullptr, detail);
      lock.lock();
      break;
    }
  }
  line.servicing = false;
  // Wakes IoDisconnectInterrupt, which waits for the pass to end.
  all.serviced.notify_all();
}

}  // namespace

void InterruptSetLevel(uint32_t vector, const void* source, bool asserted) {
  Lines& all = TheLines();
  std::unique_lock lock(all.mutex);
  Line& line = all.lines[vector];
  if (!asserted) {
    // Dropping the line calls no ISR; a service loop in progress notices the empty set after its
    // round.
    line.sources.erase(source);
    return;
  }
  line.sources.insert(source);
  Service(all, vector, lock);
}

// Services the vectors this thread put off, given the IRQL it is moving to. Those still masked are
// deferred again, and those whose line has since dropped are forgotten.
void InterruptRunDeferred(KIRQL newIrql) {
  std::vector<uint32_t> vectors;
  // Taking the list away first lets Defer add to a fresh one during the loop without disturbing
  // the iteration.
  vectors.swap(Self().deferredVectors);
  Lines& all = TheLines();
  std::unique_lock lock(all.mutex);
  for (uint32_t vector : vectors) {
    Line& line = all.lines[vector];
    bool unmasked = false;
    // One interrupt above the new level is enough to service the line; Service defers again for
    // any that are still masked.
    for (PKINTERRUPT i : line.interrupts) unmasked |= i->synchronizeIrql > newIrql;
    if (!unmasked) Defer(vector);
    else if (!line.sources.empty()) Service(all, vector, lock);
  }
}

}  // namespace qk

using namespace qk;

extern "C" {

NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine, PVOID ServiceContext,
                            PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql, KIRQL SynchronizeIrql,
                            KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector, KAFFINITY, BOOLEAN) {
  *InterruptObject = nullptr;
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoConnectInterrupt", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  // A device interrupt has to be above DISPATCH_LEVEL, and its synchronization level may not be
  // below its own level.
  if (!ServiceRoutine || SynchronizeIrql < Irql || Irql <= DISPATCH_LEVEL) return STATUS_INVALID_PARAMETER;
  auto* interrupt = new _KINTERRUPT{Vector,        Irql,          SynchronizeIrql, nullptr,
                                    0,             ServiceRoutine, ServiceContext, InterruptMode,
                                    ShareVector != 0, Self().driver};
  // Set after construction because the address of ownLock is not known until the object exists.
  interrupt->lock = SpinLock ? SpinLock : &interrupt->ownLock;
  Lines& all = TheLines();
  std::unique_lock lock(all.mutex);
  Line& line = all.lines[Vector];
  for (PKINTERRUPT other : line.interrupts) {
    // Sharing needs consent from both sides: one exclusive interrupt on the vector, old or new,
    // refuses the connection.
    if (!other->shared || !interrupt->shared) {
      delete interrupt;
      return STATUS_INVALID_PARAMETER;
    }
  }
  line.interrupts.push_back(interrupt);
  *InterruptObject = interrupt;
  // The line may have been asserted before anyone was connected, so the new routine can run before
  // this call returns.
  if (!line.sources.empty()) Service(all, Vector, lock);
  return STATUS_SUCCESS;
}

VOID IoDisconnectInterrupt(PKINTERRUPT InterruptObject) {
  if (!InterruptObject) return;
  VerifierIrqlAbove(PASSIVE_LEVEL, "IoDisconnectInterrupt", QK_CALLER);
  Lines& all = TheLines();
  std::unique_lock lock(all.mutex);
  Line& line = all.lines[InterruptObject->vector];
  auto& list = line.interrupts;
  list.erase(std::remove(list.begin(), list.end(), InterruptObject), list.end());
  // A service pass works from a copied list that may still hold this pointer, so deletion waits
  // for it to end. The servicing thread itself is exempt, as it would be waiting for its own pass.
  all.serviced.wait(lock, [&] { return !line.servicing || line.servicer == std::this_thread::get_id(); });
  delete InterruptObject;
}

// Runs the routine under the lock that RunIsr takes, so it cannot overlap the ISR on another
// thread.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext) {
  KIRQL old = KeAcquireInterruptSpinLock(Interrupt);
  BOOLEAN result = SynchronizeRoutine(SynchronizeContext);
  KeReleaseInterruptSpinLock(Interrupt, old);
  return result;
}

KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt) {
  KIRQL old = Self().irql;
  // A caller above the interrupt's level is reported and stays at its own IRQL, since raising must
  // not lower it. The lock is taken either way.
  if (old > Interrupt->synchronizeIrql) {
    char detail[64];
    snprintf(detail, sizeof detail, "called at IRQL %u above the interrupt's %u", old, Interrupt->synchronizeIrql);
    VerifierReportViolation(VerifierCheck::CallAboveIrql, "KeAcquireInterruptSpinLock", QK_CALLER, detail);
  } else {
    IrqlSet(Interrupt->synchronizeIrql);
  }
  SpinAcquire(Interrupt->lock, "KeAcquireInterruptSpinLock", QK_CALLER);
  return old;
}

VOID KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql) {
  // The lock is released before the IRQL drops, because a lower level can unmask an interrupt
  // whose ISR needs this lock. If the release is refused, the IRQL stays unchanged.
  if (!SpinRelease(Interrupt->lock, "KeReleaseInterruptSpinLock", QK_CALLER)) return;
  if (OldIrql <= Self().irql) IrqlSet(OldIrql);
}

}  // extern "C"
