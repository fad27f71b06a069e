// Mutexes. A named mutex is also known to other processes of this user through a lock file
// in the runtime folder: every process holding the name keeps a shared lock on it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "codepages.h"
#include "errors.h"
#include "hostlink/paths.h"
#include "sync.h"

namespace win32 {
namespace {

// Byte 0 serialises creators; a shared lock on byte 1 marks the name as held.
constexpr off_t kGuardByte = 0;
constexpr off_t kHeldByte = 1;

bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

std::string_view WithoutNamespace(std::string_view name) {
  for (std::string_view prefix : {"Local\\", "Global\\"}) {
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

// Opens the name's lock file and takes the shared lock; *existed tells whether another
// process already held it. Gives the descriptor, or -1 with the last error set.
int HoldSystemName(const std::string& name, bool* existed) {
  std::string error;
  const std::string folder = hostlink::RuntimeDirectory();
  const std::string path = hostlink::RuntimeEntryPath("mutex.", WithoutNamespace(name));
  if (!hostlink::EnsureRuntimeDirectory(folder, &error)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return -1;
  }
  LockByte(fd, kGuardByte, F_WRLCK, true);
  // An exclusive lock succeeds only while no process holds the name; turning it into a
  // shared one is atomic, so no other creator can slip in between.
  *existed = !LockByte(fd, kHeldByte, F_WRLCK, false);
  LockByte(fd, kHeldByte, F_RDLCK, true);
  LockByte(fd, kGuardByte, F_UNLCK, false);
  return fd;
}

HANDLE CreateMutexNamed(BOOL initialOwner, const std::string* name) {
  const DWORD self = GetCurrentThreadId();
  if (!name) {
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner) {
      std::lock_guard guard(SyncLock());
      mutex->Consume(self);
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(mutex);
  }
  bool existed = false;
  DWORD failure = ERROR_SUCCESS;
  auto object = OpenOrCreateNamed(
      *name,
      [&]() -> std::shared_ptr<Object> {
        int fd = HoldSystemName(*name, &existed);
        if (fd < 0) {
          failure = GetLastError();
          return nullptr;
        }
        return std::make_shared<Mutex>(fd);
      },
      &existed);
  if (!object) {
    SetLastError(failure);
    return nullptr;
  }
  auto mutex = std::dynamic_pointer_cast<Mutex>(object);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (initialOwner && !existed) {
    std::lock_guard guard(SyncLock());
    mutex->Consume(self);
  }
  HANDLE handle = InsertHandle(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace win32

using namespace win32;

extern "C" HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  std::string name = lpName ? AnsiToUtf8(lpName) : std::string();
  return CreateMutexNamed(bInitialOwner, lpName ? &name : nullptr);
}

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  std::string name = lpName ? WideToUtf8(lpName) : std::string();
  return CreateMutexNamed(bInitialOwner, lpName ? &name : nullptr);
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mutex = HandleAs<Mutex>(hMutex);
  if (!mutex) return FALSE;
  return mutex->Release(GetCurrentThreadId()) ? TRUE : Fail(ERROR_NOT_OWNER);
}
