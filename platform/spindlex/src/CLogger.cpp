// Text logs of one report each.
#include <CLogger.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

// Opens a log by narrow or wide path, formats each message in memory and writes it with a single
// WriteFile call. If the open fails, the object stays usable and PrintString does nothing.
CLogger::CLogger(const char* pszPath, DWORD dwMode) {
  _Open(CreateFileA(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    dwMode == CLOGGER_APPEND ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
        dwMode);
}

CLogger::CLogger(const WCHAR* pwszPath, DWORD dwMode) {
  _Open(CreateFileW(pwszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    dwMode == CLOGGER_APPEND ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
        dwMode);
}

CLogger::~CLogger() {
  if (blIsOpen()) CloseHandle(m_hFile);
}

void CLogger::_Open(HANDLE hFile, DWORD dwMode) {
  m_hFile = hFile;
  if (blIsOpen() && dwMode == CLOGGER_APPEND) SetFilePointer(m_hFile, 0, nullptr, FILE_END);
}

void CLogger::PrintString(const char* pszFormat, ...) {
  if (!blIsOpen() || !pszFormat) return;
  va_list args;
  va_start(args, pszFormat);
  va_list again;
  // The measuring pass uses up its argument list, so the second pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, pszFormat, args);
  va_end(args);
  if (length > 0) {
    // The extra byte holds the terminator, which is not written: "abc" needs a buffer of 4 and
    // writes 3 bytes.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), pszFormat, again);
    DWORD written = 0;
    WriteFile(m_hFile, text.data(), static_cast<DWORD>(length), &written, nullptr);
  }
  va_end(again);
}
