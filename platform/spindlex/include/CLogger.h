// CLogger: a text log opened for one report. Mode 1 adds to the earlier
// reports, mode 0 replaces them. Failures to open or write are silent.
#pragma once

#include <windows.h>

#define CLOGGER_REPLACE 0u
#define CLOGGER_APPEND 1u

class CLogger {
 public:
  CLogger(const char* pszPath, DWORD dwMode);
  CLogger(const WCHAR* pwszPath, DWORD dwMode);
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;
  ~CLogger();

  BOOL blIsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  void PrintString(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

 private:
  void _Open(HANDLE hFile, DWORD dwMode);
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};
