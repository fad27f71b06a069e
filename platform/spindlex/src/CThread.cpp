// Threads: started through CreateThread, never killed.
#include <CThread.h>

#include <cstdio>

// Owns one thread handle, reused for a new thread only after the last one has ended.
CThread::~CThread() { Close(); }

DWORD CThread::dwCreate(LPTHREAD_START_ROUTINE pEntry, LPVOID pContext, DWORD dwFlags) {
  if (!pEntry) return ERROR_INVALID_PARAMETER;
  if (dwIsActive()) return ERROR_BUSY;
  Close();
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, pEntry, pContext, dwFlags, &id);
  return m_hThread ? 0 : GetLastError();
}

DWORD CThread::dwIsActive() const {
  DWORD code = 0;
  // A thread must not return STILL_ACTIVE as its exit code, or it would count as running after its
  // end.
  return m_hThread && GetExitCodeThread(m_hThread, &code) && code == STILL_ACTIVE;
}

void CThread::Terminate(DWORD dwExitCode) {
  if (!dwIsActive()) return;
  std::fprintf(stderr, "CThread::Terminate(%u): thread %p did not stop in time; waiting %u ms for it to end\n",
               dwExitCode, m_hThread, kTerminateWaitMs);
  if (WaitForSingleObject(m_hThread, kTerminateWaitMs) == WAIT_OBJECT_0) return;
  std::fprintf(stderr, "CThread::Terminate(%u): thread %p still runs; it is left to end on its own\n", dwExitCode,
               m_hThread);
}

void CThread::Close() {
  if (m_hThread) CloseHandle(m_hThread);
  m_hThread = nullptr;
}
