// Threads. A thread ends by returning or by ExitThread; nothing ends it from outside.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "errors.h"
#include "sync.h"

namespace win32 {
namespace {

// Resolved against the calling thread at each use, so a thread that receives this value from
// another one refers to itself by it.
const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// A waitable that stays signalled once the thread has finished: Consume takes nothing, so any
// number of waits succeed. Its mutable fields are guarded by SyncLock, and gate_ serves both the
// creator waiting for the id and the new thread waiting to be resumed.
class Thread final : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
      : start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0) {}

  bool IsSignalled(DWORD) const override { return finished_; }
  bool Consume(DWORD) override { return false; }

  // On the new thread: publishes its id, then waits while it is suspended.
  void Started(DWORD id) {
    std::unique_lock guard(SyncLock());
    id_ = id;
    // The id is published before the suspension wait; otherwise CreateThread would block in
    // WaitForId on a thread created suspended.
    gate_.notify_all();
    gate_.wait(guard, [this] { return suspendCount_ == 0; });
  }
  DWORD Run() { return start_(parameter_); }
  void SetExitCode(DWORD code) {
    std::lock_guard guard(SyncLock());
    exitCode_ = code;
  }
  void Finish() {
    std::lock_guard guard(SyncLock());
    finished_ = true;
    WakeWaiters();
  }

  DWORD WaitForId() {
    std::unique_lock guard(SyncLock());
    gate_.wait(guard, [this] { return id_ != 0; });
    return id_;
  }
  DWORD Resume() {
    std::lock_guard guard(SyncLock());
    DWORD previous = suspendCount_;
    // The count stops at zero. Resuming a suspended thread returns 1 and opens the gate; resuming
    // it again returns 0 and changes nothing.
    if (suspendCount_ > 0 && --suspendCount_ == 0) gate_.notify_all();
    return previous;
  }
  DWORD ExitCode() const {
    std::lock_guard guard(SyncLock());
    return exitCode_;
  }
  void SetPriority(int priority) {
    std::lock_guard guard(SyncLock());
    priority_ = priority;
  }
  int Priority() const {
    std::lock_guard guard(SyncLock());
    return priority_;
  }

 private:
  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  std::condition_variable gate_;
  DWORD id_ = 0;
  DWORD suspendCount_;
  DWORD exitCode_ = STILL_ACTIVE;
  int priority_ = THREAD_PRIORITY_NORMAL;
  bool finished_ = false;
};

// The record of the current thread when CreateThread started it.
thread_local std::shared_ptr<Thread> t_self;

void* ThreadMain(void* argument) {
  auto* handoff = static_cast<std::shared_ptr<Thread>*>(argument);
  // The thread keeps its own reference, so the record outlives the handles to it while the thread
  // runs.
  t_self = std::move(*handoff);
  delete handoff;
  Thread* self = t_self.get();
  // Every thread-local of the layer is set up before CreateThread returns: a first touch later
  // (at exit, say) may need the loader's lock while a library unload holds it.
  PrepareThreadLocals();
  self->Started(GetCurrentThreadId());
  // Runs on return and on ExitThread's unwinding alike.
  struct Finisher {
    Thread* thread;
    ~Finisher() {
      // Mutexes are abandoned before the thread is signalled as finished, so whoever waited for
      // the thread finds them already free.
      AbandonOwnedMutexes();
      thread->Finish();
    }
  } finisher{self};
  // The exit code is stored before the finisher signals the end, so a satisfied wait reads the
  // final code. When ExitThread is used, Run does not return and the code set there stands.
  self->SetExitCode(self->Run());
  return nullptr;
}

// Gives null for the pseudo handle on a thread that CreateThread did not start, such as the main
// thread, since it has no record.
std::shared_ptr<Thread> ThreadOf(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) {
    if (!t_self) SetLastError(ERROR_INVALID_HANDLE);
    return t_self;
  }
  return HandleAs<Thread>(handle);
}

bool ValidPriority(int priority) {
  // Accepts -2 to 2 and the two outliers -15 and 15; a value such as 3 is refused.
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace
}  // namespace win32

using namespace win32;

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>(lpStartAddress, lpParameter, (dwCreationFlags & CREATE_SUSPENDED) != 0);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nothing joins these threads; their end is observed through the Thread record, and the system
  // reclaims the stack by itself.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Zero keeps the default stack size; smaller requests are raised to the minimum that pthreads
  // accepts.
  if (dwStackSize != 0) pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(dwStackSize, PTHREAD_STACK_MIN));
  // pthread_create passes a single pointer, so the reference travels in a heap-allocated
  // shared_ptr. ThreadMain frees it once the thread starts; if the start fails, it is freed here.
  auto* handoff = new std::shared_ptr<Thread>(thread);
  pthread_t id;
  int rc = pthread_create(&id, &attributes, ThreadMain, handoff);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete handoff;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD threadId = thread->WaitForId();
  if (lpThreadId) *lpThreadId = threadId;
  return InsertHandle(thread);
}

extern "C" DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = ThreadOf(hThread);
  return thread ? thread->Resume() : static_cast<DWORD>(-1);
}

extern "C" void WINAPI ExitThread(DWORD dwExitCode) {
  if (t_self) t_self->SetExitCode(dwExitCode);
  // Unwinds the stack, so ThreadMain's finisher still runs. On a thread without a record no exit
  // code is kept.
  pthread_exit(nullptr);
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER);
  // The caller is running by definition, so this answer needs no record and also works on threads
  // that CreateThread did not start.
  if (hThread == kCurrentThreadPseudoHandle) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto thread = HandleAs<Thread>(hThread);
  if (!thread) return FALSE;
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

// Priorities are kept and reported; all threads run at the scheduler's normal priority.
extern "C" BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  if (!ValidPriority(nPriority)) return Fail(ERROR_INVALID_PARAMETER);
  // A thread without a record has nowhere to keep a priority: the call succeeds, and
  // GetThreadPriority goes on reporting normal.
  if (hThread == kCurrentThreadPseudoHandle && !t_self) return TRUE;
  auto thread = ThreadOf(hThread);
  if (!thread) return FALSE;
  thread->SetPriority(nPriority);
  return TRUE;
}

extern "C" int WINAPI GetThreadPriority(HANDLE hThread) {
  if (hThread == kCurrentThreadPseudoHandle && !t_self) return THREAD_PRIORITY_NORMAL;
  auto thread = ThreadOf(hThread);
  return thread ? thread->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}

extern "C" HANDLE WINAPI GetCurrentThread(void) { return kCurrentThreadPseudoHandle; }

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
  // Kernel thread ids are never zero, which lets Mutex use 0 for unowned and Thread use 0 for an
  // id not yet published.
  return static_cast<DWORD>(gettid());
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    // pause returns after a signal handler has run, hence the loop.
    for (;;) pause();
  }
  // Split so that the nanoseconds stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep writes the remaining time to left, and the loop
  // sleeps just that remainder.
  while (nanosleep(&left, &left) != 0) {
  }
}
