// The running program's own path, and the module that holds an address.
#include <dlfcn.h>
#include <link.h>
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

// Whether an address lies in the program's own loaded segments (the first object listed).
bool InProgram(const void* address) {
  struct Query {
    uintptr_t address;
    bool inside = false;
  } query{reinterpret_cast<uintptr_t>(address)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (segment.p_type == PT_LOAD && q->address >= start && q->address < start + segment.p_memsz) q->inside = true;
        }
        return 1;  // the program comes first
      },
      &query);
  return query.inside;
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

extern "C" BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  constexpr DWORD kKnown =
      GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (phModule) *phModule = nullptr;
  if (!phModule || (dwFlags & ~kKnown) != 0 || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(lpModuleName), &info) == 0 || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (!InProgram(lpModuleName)) {  // the program itself is never unloaded: nothing to hold
    int mode = RTLD_NOW | RTLD_NOLOAD;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) mode |= RTLD_NODELETE;
    void* library = dlopen(info.dli_fname, mode);
    if (!library) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    dlclose(library);  // the count as it was; a pin stays
  }
  *phModule = static_cast<HMODULE>(info.dli_fbase);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
