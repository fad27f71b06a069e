// Holds a critical section for a scope.
#pragma once

#include <windows.h>

class CTLockScope {
 public:
  explicit CTLockScope(CCriticalSection& lock) : m_Lock(lock) { m_Lock.Enter(); }
  ~CTLockScope() { m_Lock.Leave(); }
  CTLockScope(const CTLockScope&) = delete;
  CTLockScope& operator=(const CTLockScope&) = delete;

 private:
  CCriticalSection& m_Lock;
};
