// SWMutex: a named mutex that tells whether this process is the first to own it.
#pragma once

#include <memory>
#include <string>

#include <winuser.h>

class QLockFile;

class SWMutex {
 public:
  explicit SWMutex(const char* pszName);
  ~SWMutex();
  // 0 when this process now owns the mutex; 183 when another process holds it, else a Win32 code.
  DWORD dwCreate(DWORD dwReserved);

 private:
  std::string m_Name;
  std::unique_ptr<QLockFile> m_pLock;
};
