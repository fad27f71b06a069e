// Last-error helpers and the translations of errno and NTSTATUS values into Win32 codes.
#pragma once

#include <windows.h>

namespace win32 {

// Sets the last error and gives FALSE, for the common failure return.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD ErrnoToWin32(int error);
// errno of a failed path operation; ENOENT becomes ERROR_PATH_NOT_FOUND when the folder is missing.
DWORD PathErrnoToWin32(int error, const char* path);
DWORD NtStatusToWin32(NTSTATUS status);

}  // namespace win32
