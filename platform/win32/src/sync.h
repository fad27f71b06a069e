// Waitable objects and the one lock that guards their signal states, so that a wait on
// several objects sees and consumes them atomically (wait-all).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handles.h"

namespace win32 {

std::mutex& SyncLock();

struct Waiter {
  std::condition_variable wake;
};

class Waitable : public Object {
 public:
  // The following run under SyncLock.
  virtual bool IsSignalled(DWORD threadId) const = 0;
  // Takes the signal a satisfied wait consumes; true when the object was abandoned.
  virtual bool Consume(DWORD threadId) = 0;
  void AddWaiter(Waiter* waiter) { waiters_.push_back(waiter); }
  void RemoveWaiter(Waiter* waiter);
  void WakeWaiters();

 private:
  std::vector<Waiter*> waiters_;
};

class Event final : public Waitable {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  void Set();
  void Reset();
  bool IsSignalled(DWORD) const override { return signalled_; }
  bool Consume(DWORD) override;

 private:
  const bool manualReset_;
  bool signalled_;
};

class Semaphore final : public Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool Release(LONG count, LONG* previous);
  bool IsSignalled(DWORD) const override { return count_ > 0; }
  bool Consume(DWORD) override;

 private:
  LONG count_;
  const LONG maximum_;
};

// Ownership within this process; across processes a named mutex only tells that it exists.
class Mutex final : public Waitable, public std::enable_shared_from_this<Mutex> {
 public:
  // `lockFile`: the open lock file whose shared lock tells other processes the name is in use.
  explicit Mutex(int lockFile = -1) : lockFile_(lockFile) {}
  ~Mutex() override;
  bool IsSignalled(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  bool Consume(DWORD threadId) override;
  bool Release(DWORD threadId);
  // The owning thread ended without releasing it.
  void Abandon(DWORD threadId);

 private:
  const int lockFile_;
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

// Releases, as abandoned, the mutexes the calling thread still owns (it is ending).
void AbandonOwnedMutexes();
// Sets up the calling thread's thread-local records.
void PrepareThreadLocals();

// Waits as WaitForMultipleObjects does; objects are already resolved from handles.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds);

// Named objects of this process share one namespace: a second create of a name opens the
// object that holds it (*existed set), whatever its kind; the caller checks the kind.
std::shared_ptr<Object> OpenOrCreateNamed(const std::string& name,
                                          const std::function<std::shared_ptr<Object>()>& create, bool* existed);

}  // namespace win32
