#include "WorkerThread.h"

#include <atomic>

#include "LogerISDNM.h"

namespace {

std::atomic<bool> unloading{false};

}  // namespace

void WorkerThread::beginUnload() { unloading = true; }

WorkerThread::WorkerThread() {
  // Auto-reset: the wait that returns on the stop event also clears it, so the routine sees a
  // request once and must leave on it.
  stop_.handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  finished_.handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

WorkerThread::~WorkerThread() {
  stop();
  CloseHandle(stop_.handle);
  CloseHandle(finished_.handle);
}

DWORD WorkerThread::start(LPTHREAD_START_ROUTINE routine, void* parameter) {
  // A routine that ended by itself still counts as held until stop closes its handle.
  if (thread_ != nullptr) return ERROR_INVALID_HANDLE;
  if (stop_.handle == nullptr || finished_.handle == nullptr) return ERROR_INVALID_HANDLE;
  // A finished signal left over from a routine that ended unasked would cut the next stop's first
  // wait short.
  ResetEvent(stop_.handle);
  ResetEvent(finished_.handle);
  waitList_[0] = stop_.handle;
  waitCount_ = 1;
  thread_ = CreateThread(nullptr, 0, routine, parameter, 0, &threadId_);
  if (thread_ == nullptr) return GetLastError();
  return 0;
}

bool WorkerThread::running() const {
  return thread_ != nullptr && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT;
}

// The finished event tells that the routine is done; the thread handle then tells that the
// thread has left this library's code, which an unload needs before the code goes away.
void WorkerThread::stop() {
  if (thread_ == nullptr) return;
  if (running()) {
    SetEvent(stop_.handle);
    if (WaitForSingleObject(finished_.handle, kStopTimeoutMs) != WAIT_OBJECT_0) {
      if (!unloading) {
        leaveRunning();
        return;
      }
      // The unload is under way and would unmap the code the thread runs: it is waited for.
      writeLog(formatLog("WorkerThread> Thread %u did not stop within %u ms during unload, waiting for it",
                         static_cast<unsigned>(threadId_), static_cast<unsigned>(kStopTimeoutMs)));
      WaitForSingleObject(finished_.handle, INFINITE);
    }
  }
  WaitForSingleObject(thread_, INFINITE);
  forgetThread();
}

// The late thread keeps the library loaded for the rest of the process and keeps its two events
// (it may still wait on or signal them); the record takes new ones for a restart.
void WorkerThread::leaveRunning() {
  HMODULE library = nullptr;
  const bool pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                         reinterpret_cast<LPCWSTR>(&WorkerThread::beginUnload), &library) != FALSE;
  writeLog(formatLog("WorkerThread> Thread %u did not stop within %u ms, left running%s",
                     static_cast<unsigned>(threadId_), static_cast<unsigned>(kStopTimeoutMs),
                     pinned ? "" : " (the library could not be kept loaded)"));
  stop_.handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  finished_.handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  forgetThread();
}

void WorkerThread::forgetThread() {
  CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
}

void WorkerThread::setWaitList(std::initializer_list<HANDLE> more) {
  // Index 0 keeps the stop event, so 63 more handles fit and later ones are dropped.
  waitCount_ = 1;
  for (HANDLE h : more)
    if (waitCount_ < kMaxWait) waitList_[waitCount_++] = h;
}

DWORD WorkerThread::wait(DWORD timeoutMs) const {
  return WaitForMultipleObjects(waitCount_, waitList_, FALSE, timeoutMs);
}
