// Critical sections: a recursive lock placed inside the program's CRITICAL_SECTION record.
#include <windows.h>

#include <mutex>
#include <new>

namespace {

// The mutex is built in the caller's Opaque bytes, so one that outgrew them would overwrite
// whatever follows; the build stops here instead.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::Opaque));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex& LockOf(LPCRITICAL_SECTION section) {
  // The mutex was created by placement new over raw bytes, hence std::launder.
  // InitializeCriticalSection must have run first.
  return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->Opaque));
}

}  // namespace

extern "C" void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  new (lpCriticalSection->Opaque) std::recursive_mutex;
}

extern "C" BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
  // The spin count is ignored.
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection).lock(); }

extern "C" BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return LockOf(lpCriticalSection).try_lock() ? TRUE : FALSE;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  LockOf(lpCriticalSection).unlock();
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  // Ends the mutex's life but frees no memory, as the record belongs to the caller.
  LockOf(lpCriticalSection).~recursive_mutex();
}
