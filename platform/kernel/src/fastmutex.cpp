// Fast mutexes: a word that blocking waiters sleep on (C++20 atomic wait), raising
// the holder to APC_LEVEL as Windows does.
#include <atomic>
#include <cstdio>

#include "kernel.h"

namespace qk {
namespace {

// Returns false only for recursion, where going on would leave the thread waiting for itself. A
// wrong IRQL is reported, but the acquire proceeds.
bool CheckAcquire(PFAST_MUTEX mutex, bool checkIrql, const char* routine, const void* caller) {
  if (checkIrql && Self().irql > APC_LEVEL) {
    char detail[48];
    snprintf(detail, sizeof detail, "acquired at IRQL %u", Self().irql);
    VerifierReportViolation(VerifierCheck::FastMutexAboveApc, routine, caller, detail);
  }
  // A relaxed load is enough: only this thread stores its own token, so it can see a match only if
  // it holds the mutex.
  if (std::atomic_ref<PVOID>(mutex->Owner).load(std::memory_order_relaxed) == reinterpret_cast<PVOID>(SelfToken())) {
    VerifierReportViolation(VerifierCheck::FastMutexRecursive, routine, caller, "the mutex is held by this thread");
    return false;
  }
  return true;
}

// Count is 1 when free and 0 when held. The acquire order pairs with the release store in Unlock,
// making the previous holder's writes visible.
bool TryLock(PFAST_MUTEX mutex) {
  LONG expected = 1;
  if (!std::atomic_ref<LONG>(mutex->Count).compare_exchange_strong(expected, 0, std::memory_order_acquire)) return false;
  std::atomic_ref<PVOID>(mutex->Owner).store(reinterpret_cast<PVOID>(SelfToken()), std::memory_order_relaxed);
  return true;
}

void Lock(PFAST_MUTEX mutex) {
  std::atomic_ref<LONG> count(mutex->Count);
  std::atomic_ref<ULONG> waiters(mutex->Contention);
  while (!TryLock(mutex)) {
    waiters.fetch_add(1);
    // Sleeps only while Count is 0. Waking does not grant the mutex: another thread may take it
    // first, so the loop tries again.
    count.wait(0);
    waiters.fetch_sub(1);
  }
}

bool Unlock(PFAST_MUTEX mutex, const char* routine, const void* caller) {
  std::atomic_ref<PVOID> owner(mutex->Owner);
  if (owner.load(std::memory_order_relaxed) != reinterpret_cast<PVOID>(SelfToken())) {
    VerifierReportViolation(VerifierCheck::FastMutexNotOwner, routine, caller,
                            owner.load() ? "the mutex is held by another thread" : "the mutex is not held");
    // A caller that is not the owner leaves the mutex untouched, so the real holder keeps it.
    return false;
  }
  // Owner is cleared while the mutex is still held. After Count becomes 1, a new holder may have
  // stored its token, which a later clear would erase.
  owner.store(nullptr, std::memory_order_relaxed);
  std::atomic_ref<LONG>(mutex->Count).store(1, std::memory_order_release);
  // Contention counts threads in or near the wait, so an uncontended release skips the notify
  // call.
  if (std::atomic_ref<ULONG>(mutex->Contention).load() != 0) std::atomic_ref<LONG>(mutex->Count).notify_all();
  return true;
}

}  // namespace
}  // namespace qk

using namespace qk;

extern "C" {

VOID ExInitializeFastMutex(PFAST_MUTEX FastMutex) {
  std::atomic_ref<LONG>(FastMutex->Count).store(1);
  FastMutex->Owner = nullptr;
  FastMutex->Contention = 0;
  FastMutex->OldIrql = 0;
  KeInitializeEvent(&FastMutex->Event, SynchronizationEvent, FALSE);
}

VOID ExAcquireFastMutex(PFAST_MUTEX FastMutex) {
  if (!CheckAcquire(FastMutex, true, "ExAcquireFastMutex", QK_CALLER)) return;
  KIRQL old = Self().irql;
  if (old < APC_LEVEL) IrqlSet(APC_LEVEL);
  Lock(FastMutex);
  FastMutex->OldIrql = old;
  ++Self().fastMutexesHeld;
}

BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex) {
  if (!CheckAcquire(FastMutex, true, "ExTryToAcquireFastMutex", QK_CALLER)) return FALSE;
  KIRQL old = Self().irql;
  if (old < APC_LEVEL) IrqlSet(APC_LEVEL);
  if (!TryLock(FastMutex)) {
    IrqlSet(old);
    return FALSE;
  }
  FastMutex->OldIrql = old;
  ++Self().fastMutexesHeld;
  return TRUE;
}

VOID ExReleaseFastMutex(PFAST_MUTEX FastMutex) {
  KIRQL old = static_cast<KIRQL>(FastMutex->OldIrql);
  if (Self().irql != APC_LEVEL && Self().irql != old) {
    char detail[64];
    snprintf(detail, sizeof detail, "released at IRQL %u", Self().irql);
    VerifierReportViolation(VerifierCheck::IrqlBadChange, "ExReleaseFastMutex", QK_CALLER, detail);
  }
  if (!Unlock(FastMutex, "ExReleaseFastMutex", QK_CALLER)) return;
  --Self().fastMutexesHeld;
  // Released before a mutex taken after it: the IRQL stays up for the one still held.
  if (VerifierIrqlBelowFastMutex(old, "ExReleaseFastMutex", QK_CALLER)) return;
  if (old <= Self().irql) IrqlSet(old);
}

// Takes the mutex without changing the IRQL or OldIrql, so it pairs with ExReleaseFastMutexUnsafe,
// which restores nothing.
VOID ExAcquireFastMutexUnsafe(PFAST_MUTEX FastMutex) {
  if (!CheckAcquire(FastMutex, true, "ExAcquireFastMutexUnsafe", QK_CALLER)) return;
  Lock(FastMutex);
}

VOID ExReleaseFastMutexUnsafe(PFAST_MUTEX FastMutex) { Unlock(FastMutex, "ExReleaseFastMutexUnsafe", QK_CALLER); }

}  // extern "C"
