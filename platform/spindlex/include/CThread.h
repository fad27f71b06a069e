// CThread: a worker thread of the program.
#pragma once

#include <windows.h>

class CThread {
 public:
  static constexpr DWORD kTerminateWaitMs = 3000;

  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  ~CThread();  // closes the handle; the thread itself runs on

  // Starts pEntry(pContext); 0, or the Win32 code of the failure (170 while one runs).
  DWORD dwCreate(LPTHREAD_START_ROUTINE pEntry, LPVOID pContext, DWORD dwFlags);
  DWORD dwIsActive() const;  // non-zero while the thread runs
  // A thread is never killed: that could leave its locks held and its data torn.
  // Logs the late stop and waits up to kTerminateWaitMs more for the thread to end on its own;
  // one that still runs then is logged and left running, so that no stop hangs for good.
  void Terminate(DWORD dwExitCode);
  void Close();
  HANDLE hGetHandle() const { return m_hThread; }

 private:
  HANDLE m_hThread = nullptr;
};
