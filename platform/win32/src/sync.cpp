/*
 * Builds Win32-style waits on std::mutex and std::condition_variable. WaitForObjects registers one
 * Waiter with the objects passed in, tests and consumes their signals under SyncLock, and sleeps
 * on the waiter's condition variable between tests. State changes such as Event::Set or
 * Mutex::Release take the same lock and call WakeWaiters, and the woken threads test again. A
 * mutex is also noted in its owner's thread-local list, from which it is abandoned if the thread
 * ends first. Named objects sit in a separate table with its own lock.
 */
#include "sync.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <unistd.h>

#include "errors.h"

namespace win32 {
namespace {

// Mutexes the current thread owns, abandoned when the thread ends holding them.
struct OwnedMutexes {
  std::vector<std::weak_ptr<Mutex>> mutexes;
  // The list is swapped out under SyncLock and walked after the lock is dropped, because Abandon
  // takes that non-recursive lock itself. A repeated call finds the list empty, so the explicit
  // call at thread end and the destructor can both run.
  void AbandonAll() {
    const DWORD self = GetCurrentThreadId();
    std::vector<std::weak_ptr<Mutex>> owned;
    {
      std::lock_guard guard(SyncLock());
      owned.swap(mutexes);
    }
    for (auto& weak : owned) {
      if (auto mutex = weak.lock()) mutex->Abandon(self);
    }
  }
  ~OwnedMutexes() { AbandonAll(); }
};
thread_local OwnedMutexes t_owned;

void ForgetOwned(const Mutex* mutex) {
  auto& list = t_owned.mutexes;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [mutex](const std::weak_ptr<Mutex>& w) {
                              auto locked = w.lock();
                              return !locked || locked.get() == mutex;
                            }),
             list.end());
}

struct NamedObjects {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<Object>> objects;
};

NamedObjects& Names() {
  static NamedObjects* names = new NamedObjects;
  return *names;
}

}  // namespace

void AbandonOwnedMutexes() { t_owned.AbandonAll(); }

void PrepareThreadLocals() { t_owned.mutexes.reserve(1); }

std::mutex& SyncLock() {
  static std::mutex* lock = new std::mutex;  // used by threads that may outlive static destruction
  return *lock;
}

void Waitable::RemoveWaiter(Waiter* waiter) {
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

void Waitable::WakeWaiters() {
  for (Waiter* waiter : waiters_) waiter->wake.notify_one();
}

void Event::Set() {
  std::lock_guard guard(SyncLock());
  signalled_ = true;
  WakeWaiters();
}

void Event::Reset() {
  std::lock_guard guard(SyncLock());
  signalled_ = false;
}

bool Event::Consume(DWORD) {
  // An auto-reset event releases one wait per Set: the first woken thread clears it under
  // SyncLock, and the others find it unsignalled and sleep again.
  if (!manualReset_) signalled_ = false;
  return false;
}

bool Semaphore::Release(LONG count, LONG* previous) {
  std::lock_guard guard(SyncLock());
  // Compared by subtraction so that a large count cannot overflow. With maximum 5 and count 3,
  // releasing 3 fails because 3 > 2, and neither the count nor *previous changes.
  if (count <= 0 || count > maximum_ - count_) return false;
  if (previous) *previous = count_;
  count_ += count;
  WakeWaiters();
  return true;
}

bool Semaphore::Consume(DWORD) {
  --count_;
  return false;
}

Mutex::~Mutex() {
  if (lockFile_ >= 0) close(lockFile_);
}

bool Mutex::Consume(DWORD threadId) {
  // Only the first acquisition records the owner; a nested wait just raises the count, and as many
  // Release calls are needed to free the mutex.
  if (recursion_++ == 0) {
    owner_ = threadId;
    t_owned.mutexes.push_back(weak_from_this());
  }
  const bool wasAbandoned = abandoned_;
  abandoned_ = false;
  return wasAbandoned;
}

bool Mutex::Release(DWORD threadId) {
  std::lock_guard guard(SyncLock());
  if (owner_ != threadId || recursion_ == 0) return false;
  if (--recursion_ == 0) {
    owner_ = 0;
    ForgetOwned(this);
    WakeWaiters();
  }
  return true;
}

void Mutex::Abandon(DWORD threadId) {
  std::lock_guard guard(SyncLock());
  if (owner_ != threadId) return;
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  WakeWaiters();
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
  const DWORD self = GetCurrentThreadId();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  Waiter waiter;
  std::unique_lock guard(SyncLock());
  for (auto& object : objects) object->AddWaiter(&waiter);

  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (waitAll) {
      bool all = std::all_of(objects.begin(), objects.end(), [self](auto& o) { return o->IsSignalled(self); });
      if (all) {
        bool abandoned = false;
        // The |= does not short-circuit, so objects after an abandoned one are still consumed.
        for (auto& object : objects) abandoned |= object->Consume(self);
        result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
        break;
      }
    } else {
      // The lowest signalled index wins and is added to the result; the other objects keep their
      // signals.
      auto it = std::find_if(objects.begin(), objects.end(), [self](auto& o) { return o->IsSignalled(self); });
      if (it != objects.end()) {
        const auto index = static_cast<DWORD>(it - objects.begin());
        result = ((*it)->Consume(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + index;
        break;
      }
    }
    if (milliseconds == 0) break;
    if (milliseconds == INFINITE) {
      waiter.wake.wait(guard);
    } else if (waiter.wake.wait_until(guard, deadline) == std::cv_status::timeout &&
               std::chrono::steady_clock::now() >= deadline) {
      milliseconds = 0;  // one last look at the states, then time out
    }
  }
  for (auto& object : objects) object->RemoveWaiter(&waiter);
  return result;
}

std::shared_ptr<Object> OpenOrCreateNamed(const std::string& name,
                                          const std::function<std::shared_ptr<Object>()>& create, bool* existed) {
  NamedObjects& names = Names();
  // Held across create(), so two threads cannot both create one name; create must therefore not
  // call back into this function. The table holds weak references, so a name whose object has died
  // is created anew.
  std::lock_guard guard(names.lock);
  auto& slot = names.objects[name];
  if (auto object = slot.lock()) {
    *existed = true;
    return object;
  }
  *existed = false;
  auto object = create();
  slot = object;
  return object;
}

}  // namespace win32
