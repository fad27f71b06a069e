// The thread record of every library thread: a thread, its stop and finished events and the
// list of handles it waits on (the stop event first).
#pragma once

#include <windows.h>

#include <initializer_list>

struct WorkerEvent {
  HANDLE handle = nullptr;
  WCHAR name[260] = {};
};

class WorkerThread {
 public:
  static constexpr DWORD kStopTimeoutMs = 3000;
  static constexpr DWORD kMaxWait = 64;

  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // 0 when the thread runs, ERROR_INVALID_HANDLE when one is already held, else the system error.
  DWORD start(LPTHREAD_START_ROUTINE routine, void* parameter);
  // Signals the stop event and waits up to 3000 ms for the finished event. A thread is never
  // forced to end: a late one is logged and left running, with the library kept loaded so that
  // its code stays; only during the unload, when it is too late to keep the library, is it
  // waited for. The events stay for a restart.
  void stop();
  // Called by the library's unload before it stops its threads.
  static void beginUnload();

  bool held() const { return thread_ != nullptr; }
  bool running() const;

  // Called by the thread routine.
  void setWaitList(std::initializer_list<HANDLE> more);
  DWORD wait(DWORD timeoutMs) const;  // WaitForMultipleObjects over the wait list
  void signalFinished() const { SetEvent(finished_.handle); }
  HANDLE stopEvent() const { return stop_.handle; }

 private:
  void leaveRunning();
  void forgetThread();

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  WorkerEvent stop_;
  WorkerEvent finished_;
  HANDLE waitList_[kMaxWait] = {};
  DWORD waitCount_ = 0;
};
