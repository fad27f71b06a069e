// The running program's own path.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "codepages.h"
#include "errors.h"

namespace {

bool ProgramPath(HMODULE module, std::string* path) {
  // Only a null module, meaning the program itself, is answered.
  if (module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) {
    SetLastError(win32::ErrnoToWin32(errno));
    return false;
  }
  // readlink doesn't terminate what it writes, so the length has to come from its result.
  path->assign(buffer, static_cast<size_t>(n));
  return true;
}

// Copies as Windows does: a name that does not fit is cut, terminated, and reported.
template <class Char>
DWORD CopyName(const std::basic_string<Char>& name, Char* out, DWORD size) {
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strictly less, to leave room for the terminator: "abcd" needs a size of 5 and then returns 4.
  if (name.size() < size) {
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(Char));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
  }
  std::memcpy(out, name.data(), (size - 1) * sizeof(Char));
  out[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  // A result equal to the size tells the caller the name was cut: "abcd" with size 4 stores "abc"
  // and returns 4.
  return size;
}

}  // namespace

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!ProgramPath(hModule, &path)) return 0;
  return CopyName(win32::Utf8ToAnsi(path), lpFilename, nSize);
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!ProgramPath(hModule, &path)) return 0;
  return CopyName(win32::Utf8ToWide(path), lpFilename, nSize);
}
