// Files over CreateFile, shared for reading and writing.
#include <TFile.h>

namespace {

// Wraps a file handle and returns 0 or a Win32 code from its operations. The open and create
// methods check their arguments, then pass the new handle to _Take, which replaces the one held.
// Reads and writes move the file position kept by the handle, so callers sharing one object share
// that position too.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

DWORD Access(DWORD mode) {
  return ((mode & TFILE_READ) ? GENERIC_READ : 0) | ((mode & TFILE_WRITE) ? GENERIC_WRITE : 0);
}

}  // namespace

TFile::~TFile() { Close(); }

// The new file is already open when the old one is closed here. A failed open still closes the old
// file, leaving the object empty; an argument refused before this call leaves it open.
DWORD TFile::_Take(HANDLE hFile) {
  Close();
  if (hFile == INVALID_HANDLE_VALUE) return GetLastError();
  m_hFile = hFile;
  return 0;
}

DWORD TFile::dwOpen(const WCHAR* pwszPath, DWORD dwMode) {
  // A mode with neither the read nor the write bit is refused before the file is touched.
  if (!pwszPath || !(dwMode & TFILE_READWRITE)) return ERROR_INVALID_PARAMETER;
  return _Take(CreateFileW(pwszPath, Access(dwMode), kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD TFile::dwOpen(const char* pszPath, DWORD dwMode) {
  if (!pszPath || !(dwMode & TFILE_READWRITE)) return ERROR_INVALID_PARAMETER;
  return _Take(CreateFileA(pszPath, Access(dwMode), kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD TFile::dwCreate(const WCHAR* pwszPath) {
  if (!pwszPath) return ERROR_INVALID_PARAMETER;
  // CREATE_ALWAYS empties a file that already exists at this path.
  return _Take(CreateFileW(pwszPath, GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD TFile::dwCreate(const char* pszPath) {
  if (!pszPath) return ERROR_INVALID_PARAMETER;
  return _Take(CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD TFile::dwRead(void* pBuffer, DWORD dwBytes, DWORD* pdwDone) {
  DWORD done = 0;
  BOOL ok = blIsOpen() && ReadFile(m_hFile, pBuffer, dwBytes, &done, nullptr);
  // The count is stored on failure too, so the caller never sees a stale value. At the end of the
  // file a read succeeds with 0 bytes.
  if (pdwDone) *pdwDone = done;
  return ok ? 0 : (blIsOpen() ? GetLastError() : ERROR_INVALID_HANDLE);
}

DWORD TFile::dwWrite(const void* pBuffer, DWORD dwBytes, DWORD* pdwDone) {
  DWORD done = 0;
  BOOL ok = blIsOpen() && WriteFile(m_hFile, pBuffer, dwBytes, &done, nullptr);
  if (pdwDone) *pdwDone = done;
  return ok ? 0 : (blIsOpen() ? GetLastError() : ERROR_INVALID_HANDLE);
}

DWORD TFile::dwSetPointer(LONG lOffset, DWORD dwMethod) {
  if (!blIsOpen()) return ERROR_INVALID_HANDLE;
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position. Clearing the last error
  // first lets the check below tell that position from a failure.
  SetLastError(0);
  DWORD position = SetFilePointer(m_hFile, lOffset, nullptr, dwMethod);
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != 0) return GetLastError();
  return 0;
}

DWORD TFile::dwGetPointer(DWORD* pdwOffset) {
  if (!blIsOpen()) return ERROR_INVALID_HANDLE;
  SetLastError(0);
  // A move by 0 from the current position changes nothing and returns where the file stands.
  DWORD position = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != 0) return GetLastError();
  if (pdwOffset) *pdwOffset = position;
  return 0;
}

DWORD TFile::dwGetSize(DWORD* pdwSize) {
  if (!blIsOpen()) return ERROR_INVALID_HANDLE;
  SetLastError(0);
  DWORD size = GetFileSize(m_hFile, nullptr);
  if (size == INVALID_FILE_SIZE && GetLastError() != 0) return GetLastError();
  if (pdwSize) *pdwSize = size;
  return 0;
}

void TFile::Close() {
  if (blIsOpen()) CloseHandle(m_hFile);
  // Marks the object closed, so a second Close or the destructor does not close the handle again.
  m_hFile = INVALID_HANDLE_VALUE;
}
