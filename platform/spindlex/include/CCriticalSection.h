// CCriticalSection: a recursive lock of the program.
#pragma once

#include <windows.h>

// Ties a Win32 critical section to the object's lifetime; the owning thread may enter again, and
// each Enter needs its own Leave.
class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_Section); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  ~CCriticalSection() { DeleteCriticalSection(&m_Section); }

  void Enter() { EnterCriticalSection(&m_Section); }
  void Leave() { LeaveCriticalSection(&m_Section); }

 private:
  CRITICAL_SECTION m_Section;
};
