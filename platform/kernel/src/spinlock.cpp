// Spin locks and in-stack queued spin locks. The lock word holds the owner's token, so
// the verifier sees recursion and releases by a thread that does not hold it.
#include <sched.h>

#include <atomic>
#include <cstdio>

#include "kernel.h"

namespace qk {

// Implements spin locks as a single word that moves atomically between zero and the holder's
// SelfToken(), reporting misuse to the verifier. The plain and in-stack acquires check the IRQL,
// raise it to DISPATCH_LEVEL and then spin; their releases free the word first, then check and
// restore the IRQL. The AtDpcLevel and FromDpcLevel forms expect the caller to be at that level
// already and leave it alone. In-stack handles carry the lock pointer and old IRQL from acquire to
// release.
bool SpinAcquire(PKSPIN_LOCK lock, const char* routine, const void* caller) {
  std::atomic_ref<ULONG_PTR> word(*lock);
  ULONG_PTR token = SelfToken();
  // A relaxed load is enough, because only this thread stores its own token. Without the test a
  // recursive acquire would spin forever.
  if (word.load(std::memory_order_relaxed) == token) {
    VerifierReportViolation(VerifierCheck::SpinLockRecursive, routine, caller, "the lock is held by this thread");
    return false;
  }
  for (unsigned spins = 0;; ++spins) {
    // Must be reset on every pass, since a failed exchange overwrites it with the current owner's
    // token.
    ULONG_PTR expected = 0;
    if (word.compare_exchange_weak(expected, token, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    // Every 64th failed try (spins 63, 127 and so on) yields the CPU, so that a preempted holder
    // can run and release.
    if (spins % 64 == 63) sched_yield();
    else __builtin_ia32_pause();
  }
}

bool SpinRelease(PKSPIN_LOCK lock, const char* routine, const void* caller) {
  std::atomic_ref<ULONG_PTR> word(*lock);
  ULONG_PTR token = SelfToken();
  ULONG_PTR expected = token;
  // The strong form matters: a spurious failure would be reported as a violation. Release order
  // publishes the protected writes to the next acquirer. On failure, expected holds the word's
  // real value and picks the message below.
  if (word.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) return true;
  VerifierReportViolation(VerifierCheck::SpinLockNotHeld, routine, caller,
                          expected == 0 ? "the lock is not held (released twice?)" : "the lock is held by another thread");
  return false;
}

namespace {

// Reports only; the acquire still goes ahead. The same holds for the other IRQL checks.
void CheckAcquireIrql(const char* routine, const void* caller) {
  if (Self().irql <= DISPATCH_LEVEL) return;
  char detail[48];
  snprintf(detail, sizeof detail, "acquired at IRQL %u", Self().irql);
  VerifierReportViolation(VerifierCheck::SpinLockAboveDispatch, routine, caller, detail);
}

void CheckAtDpcLevel(const char* routine, const void* caller) {
  if (Self().irql >= DISPATCH_LEVEL) return;
  char detail[48];
  snprintf(detail, sizeof detail, "called at IRQL %u", Self().irql);
  VerifierReportViolation(VerifierCheck::SpinLockBelowDispatch, routine, caller, detail);
}

void CheckReleaseIrql(const char* routine, const void* caller) {
  // Demands exact equality, so both an early lowering and an extra raise while holding the lock
  // are reported.
  if (Self().irql == DISPATCH_LEVEL) return;
  char detail[48];
  snprintf(detail, sizeof detail, "released at IRQL %u", Self().irql);
  VerifierReportViolation(VerifierCheck::SpinLockWrongIrql, routine, caller, detail);
}

KIRQL RaiseToDispatch() {
  KIRQL old = Self().irql;
  // Never lowers: a caller already above DISPATCH_LEVEL stays where it is.
  if (old < DISPATCH_LEVEL) IrqlSet(DISPATCH_LEVEL);
  return old;
}

void LowerTo(KIRQL irql, const char* routine, const void* caller) {
  if (irql > Self().irql) {
    VerifierReportViolation(VerifierCheck::IrqlBadChange, routine, caller, "release to an IRQL above the current one");
    return;
  }
  if (VerifierIrqlBelowFastMutex(irql, routine, caller)) return;
  IrqlSet(irql);
}

}  // namespace
}  // namespace qk

using namespace qk;

extern "C" {

// Stores zero whatever was there, so running it on a held lock would erase the owner.
VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { std::atomic_ref<ULONG_PTR>(*SpinLock).store(0); }

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
  CheckAcquireIrql("KeAcquireSpinLock", QK_CALLER);
  *OldIrql = RaiseToDispatch();
  // Raising comes before spinning, so the thread is already at DISPATCH_LEVEL at the moment it
  // gains the lock.
  SpinAcquire(SpinLock, "KeAcquireSpinLock", QK_CALLER);
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock) {
  CheckAcquireIrql("KeAcquireSpinLockRaiseToDpc", QK_CALLER);
  KIRQL old = RaiseToDispatch();
  SpinAcquire(SpinLock, "KeAcquireSpinLockRaiseToDpc", QK_CALLER);
  return old;
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  // A thread that did not hold the lock keeps its IRQL, since NewIrql would not belong to a
  // matching acquire.
  if (!SpinRelease(SpinLock, "KeReleaseSpinLock", QK_CALLER)) return;
  CheckReleaseIrql("KeReleaseSpinLock", QK_CALLER);
  LowerTo(NewIrql, "KeReleaseSpinLock", QK_CALLER);
}

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  CheckAtDpcLevel("KeAcquireSpinLockAtDpcLevel", QK_CALLER);
  SpinAcquire(SpinLock, "KeAcquireSpinLockAtDpcLevel", QK_CALLER);
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  CheckAtDpcLevel("KeReleaseSpinLockFromDpcLevel", QK_CALLER);
  SpinRelease(SpinLock, "KeReleaseSpinLockFromDpcLevel", QK_CALLER);
}

BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  CheckAtDpcLevel("KeTryToAcquireSpinLockAtDpcLevel", QK_CALLER);
  ULONG_PTR expected = 0;
  // Makes one attempt and reports no recursion: a lock this thread already holds just yields
  // FALSE. The strong exchange means FALSE is not spurious.
  return std::atomic_ref<ULONG_PTR>(*SpinLock).compare_exchange_strong(expected, SelfToken(),
                                                                       std::memory_order_acquire);
}

VOID KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle) {
  CheckAcquireIrql("KeAcquireInStackQueuedSpinLock", QK_CALLER);
  LockHandle->OldIrql = RaiseToDispatch();
  LockHandle->LockQueue.Next = nullptr;
  // A null Lock records a refused recursive acquire, so releasing this handle later leaves the
  // outer hold intact.
  LockHandle->LockQueue.Lock = SpinAcquire(SpinLock, "KeAcquireInStackQueuedSpinLock", QK_CALLER) ? SpinLock : nullptr;
}

VOID KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle) {
  PKSPIN_LOCK lock = LockHandle->LockQueue.Lock;
  if (!lock) {
    VerifierReportViolation(VerifierCheck::SpinLockNotHeld, "KeReleaseInStackQueuedSpinLock", QK_CALLER,
                            "the lock handle holds no lock (released twice?)");
    return;
  }
  // Cleared before the release so that a second release through the same handle is caught above.
  LockHandle->LockQueue.Lock = nullptr;
  if (!SpinRelease(lock, "KeReleaseInStackQueuedSpinLock", QK_CALLER)) return;
  CheckReleaseIrql("KeReleaseInStackQueuedSpinLock", QK_CALLER);
  LowerTo(LockHandle->OldIrql, "KeReleaseInStackQueuedSpinLock", QK_CALLER);
}

VOID KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle) {
  CheckAtDpcLevel("KeAcquireInStackQueuedSpinLockAtDpcLevel", QK_CALLER);
  // Recorded for the caller's view only; the matching FromDpcLevel release does not restore it.
  LockHandle->OldIrql = Self().irql;
  LockHandle->LockQueue.Next = nullptr;
  LockHandle->LockQueue.Lock =
      SpinAcquire(SpinLock, "KeAcquireInStackQueuedSpinLockAtDpcLevel", QK_CALLER) ? SpinLock : nullptr;
}

VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle) {
  CheckAtDpcLevel("KeReleaseInStackQueuedSpinLockFromDpcLevel", QK_CALLER);
  PKSPIN_LOCK lock = LockHandle->LockQueue.Lock;
  if (!lock) {
    VerifierReportViolation(VerifierCheck::SpinLockNotHeld, "KeReleaseInStackQueuedSpinLockFromDpcLevel", QK_CALLER,
                            "the lock handle holds no lock (released twice?)");
    return;
  }
  LockHandle->LockQueue.Lock = nullptr;
  SpinRelease(lock, "KeReleaseInStackQueuedSpinLockFromDpcLevel", QK_CALLER);
}

}  // extern "C"
