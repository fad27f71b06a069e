// SWThread: runs a callback once a period on a worker thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <winuser.h>

typedef DWORD (*SWTHREADPROC)(void* pContext);

class SWThread {
 public:
  SWThread() = default;
  SWThread(const SWThread&) = delete;
  SWThread& operator=(const SWThread&) = delete;
  ~SWThread();  // stops the thread

  void SetPeriod(DWORD dwMilliseconds);
  void SetContext(void* pContext);
  void SetCallback(SWTHREADPROC pCallback);

  // 0 once the worker runs; 87 without a callback, 170 when it already runs.
  // The callback first runs one period after the start; a non-zero result ends the work.
  DWORD dwStart();
  // After Stop returns, no callback runs. Called from the callback, no further callback runs.
  void Stop();
  BOOL blIsRunning() const;

 private:
  void _Run();

  DWORD m_dwPeriod = 1000;
  void* m_pContext = nullptr;
  SWTHREADPROC m_pCallback = nullptr;
  mutable std::mutex m_Lock;
  std::condition_variable m_Wake;
  bool m_blStop = false;
  bool m_blRunning = false;
  std::thread m_Thread;
};
