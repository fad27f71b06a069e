// A Win32 critical section and its scoped holder.
#pragma once

#include <windows.h>

// Serialises threads within one process. The owning thread may enter again, provided that each
// enter is matched by a leave.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter() { EnterCriticalSection(&section_); }
  void leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Leaves in the destructor, so early returns and exceptions release the section too; the section
// must outlive the holder.
class Hold {
 public:
  explicit Hold(CriticalSection& section) : section_(section) { section_.enter(); }
  ~Hold() { section_.leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CriticalSection& section_;
};
