// Files and folders through POSIX, and CreateFile's choice between files, devices and pipes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "codepages.h"
#include "errors.h"
#include "io.h"
#include "paths.h"

namespace win32 {
namespace {

constexpr DWORD kFileReadData = 0x0001;
constexpr DWORD kFileWriteData = 0x0002;
constexpr DWORD kFileAppendData = 0x0004;

// An access of 0 wants neither reading nor writing; OpenFlags then falls back to a read-only
// descriptor.
bool WantsRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | kFileReadData); }
bool WantsWrite(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | kFileWriteData | kFileAppendData); }

// A File's descriptor is open while the file is in use, so EBADF from a transfer means it was
// opened without the needed access, such as a write to a read-only file. Windows reports that as
// ERROR_ACCESS_DENIED and not as a bad handle.
DWORD IoErrnoToWin32(int error) { return error == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWin32(error); }

// An open file or folder over a POSIX descriptor. Requests without an OVERLAPPED use the
// descriptor's own file pointer; those with one use the offset it carries. Both kinds finish
// before the call returns, so nothing is ever left pending, even on a handle opened as overlapped.
class File final : public IoObject {
 public:
  File(int fd, bool overlapped, std::string deleteOnClose)
      : fd_(fd), overlapped_(overlapped), deleteOnClose_(std::move(deleteOnClose)) {}
  // Close may run twice, from OnHandleClosed and again from here; the second run finds fd_ at -1
  // and does nothing.
  ~File() override { Close(); }

  int fd() const { return fd_; }
  void OnHandleClosed() override { Close(); }

  BOOL Read(void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) override {
    if (!overlapped) return Finish(Transfer(fd_, buffer, length, false), done);
    const off_t offset = OffsetOf(overlapped);
    ssize_t n = PositionedTransfer(buffer, length, offset, false);
    // With an OVERLAPPED, reading at the end of the file fails with ERROR_HANDLE_EOF, while the
    // plain read above succeeds with 0 bytes. A request for 0 bytes isn't an end of file, hence
    // the length test.
    if (n == 0 && length > 0) return FinishOverlapped(n, ERROR_HANDLE_EOF, done, overlapped);
    return FinishOverlapped(n, n < 0 ? IoErrnoToWin32(errno) : 0, done, overlapped);
  }

  BOOL Write(const void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) override {
    // The const_cast only lets reads and writes share one helper; with write set, the buffer is
    // just read from.
    if (!overlapped) return Finish(Transfer(fd_, const_cast<void*>(buffer), length, true), done);
    ssize_t n;
    // An offset with all bits set in both halves asks for an append and is not a real position.
    if (overlapped->Offset == 0xFFFFFFFFu && overlapped->OffsetHigh == 0xFFFFFFFFu) {
      off_t end = lseek(fd_, 0, SEEK_END);  // append at the end of the file
      // A failed lseek is passed on as -1 with errno intact, so it's reported like a failed write.
      n = end < 0 ? -1 : PositionedTransfer(const_cast<void*>(buffer), length, end, true);
    } else {
      n = PositionedTransfer(const_cast<void*>(buffer), length, OffsetOf(overlapped), true);
    }
    return FinishOverlapped(n, n < 0 ? IoErrnoToWin32(errno) : 0, done, overlapped);
  }

 private:
  static off_t OffsetOf(const OVERLAPPED* overlapped) {
    // Joins the two halves: OffsetHigh 2 and Offset 5 give 0x200000005.
    return static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
  }

  // Whole transfers: short reads only at the end of the file.
  static ssize_t Transfer(int fd, void* buffer, DWORD length, bool write) {
    auto* bytes = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < length) {
      ssize_t n = write ? ::write(fd, bytes + total, length - total) : ::read(fd, bytes + total, length - total);
      // A signal that arrives before any byte has moved isn't a failure; the same part is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      // Bytes already moved count as a success: if 4096 of 10000 bytes are written and the next
      // write fails, the caller gets 4096 and no error. Only a failure on the first part gives -1.
      if (n < 0) return total ? static_cast<ssize_t>(total) : -1;
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
  }

  ssize_t PositionedTransfer(void* buffer, DWORD length, off_t offset, bool write) {
    auto* bytes = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < length) {
      const off_t at = offset + static_cast<off_t>(total);
      // pread and pwrite take their position as an argument and leave the file pointer alone, so
      // requests running at once on an overlapped handle don't shift each other. With offset 100
      // and 40 bytes done, the next part starts at 140.
      ssize_t n = write ? pwrite(fd_, bytes + total, length - total, at) : pread(fd_, bytes + total, length - total, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return total ? static_cast<ssize_t>(total) : -1;
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    // A synchronous handle's file pointer follows a positioned transfer, as on Windows.
    if (!overlapped_) lseek(fd_, offset + static_cast<off_t>(total), SEEK_SET);
    return static_cast<ssize_t>(total);
  }

  static BOOL Finish(ssize_t n, DWORD* done) {
    // Reads errno as the transfer left it, so no other call may come between the two.
    if (n < 0) return Fail(IoErrnoToWin32(errno));
    if (done) *done = static_cast<DWORD>(n);
    return TRUE;
  }

  // Takes an already translated error, 0 for success, and records the outcome in the OVERLAPPED
  // before returning, so that a caller who asks for the result later sees the same one.
  BOOL FinishOverlapped(ssize_t n, DWORD error, DWORD* done, OVERLAPPED* overlapped) {
    const DWORD count = n > 0 ? static_cast<DWORD>(n) : 0;
    if (done) *done = count;
    auto event = EventOf(overlapped);
    // The error is stored as a status that NtStatusToWin32 can turn back: ERROR_ACCESS_DENIED (5)
    // becomes 0xC0070005 and unwraps to 5. The end of the file uses its own status, which the
    // table maps to ERROR_HANDLE_EOF.
    const NTSTATUS status = error == 0                  ? kStatusSuccess
                            : error == ERROR_HANDLE_EOF ? static_cast<NTSTATUS>(0xC0000011)
                                                        : static_cast<NTSTATUS>(0xC0070000u | error);
    CompleteOverlapped(overlapped, status, count, event);
    return error == 0 ? TRUE : Fail(error);
  }

  void Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    // An empty deleteOnClose_ means the file is kept. The path is removed once, since the guard on
    // fd_ stops a second run.
    if (!deleteOnClose_.empty()) unlink(deleteOnClose_.c_str());
  }

  int fd_;
  const bool overlapped_;
  const std::string deleteOnClose_;
};

int OpenFlags(DWORD access, DWORD disposition) {
  // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
  int flags = O_CLOEXEC;
  if (WantsRead(access) && WantsWrite(access)) {
    flags |= O_RDWR;
  } else if (WantsWrite(access)) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  // OPEN_EXISTING adds no flag and takes the default; OpenFile has already refused values out of
  // range. O_EXCL makes CREATE_NEW fail if the file exists, with no gap between the check and the
  // creation.
  switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: return flags;
  }
}

// Asks for a File in particular, as the functions built on it need a real descriptor.
std::shared_ptr<File> FileOf(HANDLE handle) { return HandleAs<File>(handle); }

// Finds the base of the move first and adds the distance itself, so that a target before the start
// of the file gets ERROR_NEGATIVE_SEEK and not the EINVAL of lseek. In a 10-byte file, FILE_END
// with -4 gives 6, while -20 gives -10 and fails.
BOOL SeekTo(HANDLE hFile, int64_t distance, DWORD method, int64_t* position) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  // Indexed by the move method, so the order must follow FILE_BEGIN (0), FILE_CURRENT (1) and
  // FILE_END (2). The range check has to stay ahead of the lookup.
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (method > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  off_t base = lseek(file->fd(), 0, kWhence[method]);
  if (base < 0) return Fail(ErrnoToWin32(errno));
  if (base + distance < 0) return Fail(ERROR_NEGATIVE_SEEK);
  off_t result = lseek(file->fd(), static_cast<off_t>(base + distance), SEEK_SET);
  if (result < 0) return Fail(ErrnoToWin32(errno));
  *position = result;
  return TRUE;
}

BOOL CreateFolder(const std::string& path) {
  // The mode is narrowed by the process's umask.
  if (mkdir(path.c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // For mkdir, ENOENT means that a parent folder is missing, so there's no need to look at the
  // file system as PathErrnoToWin32 does.
  return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno));
}

BOOL RemoveFolder(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return TRUE;
  // rmdir gives ENOTDIR when the path names a file, which has its own Win32 code here.
  return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : PathErrnoToWin32(errno, path.c_str()));
}

BOOL RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return TRUE;
  return Fail(PathErrnoToWin32(errno, path.c_str()));
}

BOOL MoveEntry(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes an existing target fail with EEXIST; a plain rename would silently
  // replace it. The kernel checks and renames in one step.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : PathErrnoToWin32(errno, from.c_str()));
}

DWORD AttributesOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    SetLastError(PathErrnoToWin32(errno, path.c_str()));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  // Asks whether this process may write, so a file can show as read-only because of its owner or a
  // read-only mount, not just its mode bits.
  if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in when no other attribute is
  // set.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

std::u16string AnsiName(LPCSTR name) {
  std::u16string wide;
  // Decoding isn't strict and its result isn't checked; the name goes on as decoded.
  DecodeText(CP_ACP, name, false, &wide);
  return wide;
}

// Sorts a name into device, pipe or path and opens it accordingly. Devices and pipe clients can't
// be created by opening them, so any disposition but OPEN_EXISTING leaves the switch and fails
// with ERROR_INVALID_PARAMETER. Paths leave that check to OpenFile.
HANDLE CreateByName(const std::u16string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  ParsedName parsed = ParseName(name);
  switch (parsed.kind) {
    case NameKind::kDevice:
      if (disposition != OPEN_EXISTING) break;
      return OpenDevice(parsed.device, access, share, flags);
    case NameKind::kPipe:
      if (disposition != OPEN_EXISTING) break;
      return OpenPipeClient(parsed.pipe, access, flags);
    case NameKind::kPath:
      return OpenFile(parsed.path, access, disposition, flags);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  // Truncating needs write access, so TRUNCATE_EXISTING without it is refused before the file is
  // touched.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || path.empty() ||
      (disposition == TRUNCATE_EXISTING && !WantsWrite(access))) {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // Noted before open, because a successful open with O_CREAT doesn't tell whether the file was
  // already there.
  const bool existed = stat(path.c_str(), &info) == 0;
  // A folder opens only when the caller asks for it with FILE_FLAG_BACKUP_SEMANTICS, as on
  // Windows.
  if (existed && S_ISDIR(info.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Folders ignore the requested access and disposition, since POSIX refuses to open one for
  // writing.
  int openFlags = existed && S_ISDIR(info.st_mode) ? O_RDONLY | O_DIRECTORY | O_CLOEXEC : OpenFlags(access, disposition);
  int fd = open(path.c_str(), openFlags, 0666);
  if (fd < 0) {
    SetLastError(PathErrnoToWin32(errno, path.c_str()));
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<File>(fd, (flags & FILE_FLAG_OVERLAPPED) != 0,
                                     (flags & FILE_FLAG_DELETE_ON_CLOSE) ? path : std::string());
  const bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // Opening an existing file with CREATE_ALWAYS or OPEN_ALWAYS succeeds and still sets
  // ERROR_ALREADY_EXISTS; otherwise an earlier error is cleared.
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(file);
}

}  // namespace win32

using namespace win32;

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // ANSI names become UTF-16 first, so both forms of the function share one name parser.
  return CreateByName(AnsiName(lpFileName), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                      dwFlagsAndAttributes);
}

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateByName(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  // With a high half, the low one is taken as unsigned, or its sign bits would overwrite the high
  // half: high -1 and low -10 join to -10. Without one, the 32-bit distance is sign-extended, so
  // -10 alone moves back as well.
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh))
                                                 << 32) |
                                                static_cast<uint32_t>(lDistanceToMove))
                         : lDistanceToMove;
  int64_t position = 0;
  if (!SeekTo(hFile, distance, dwMoveMethod, &position)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // A position whose low half is 0xFFFFFFFF looks the same as INVALID_SET_FILE_POINTER; the
  // cleared last error tells the caller it was a success.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

extern "C" BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                        DWORD dwMoveMethod) {
  int64_t position = 0;
  if (!SeekTo(hFile, liDistanceToMove.QuadPart, dwMoveMethod, &position)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  // A size of 0x100000005 gives 1 here and returns 5. As with SetFilePointer, the last error is
  // cleared because a valid low half can equal INVALID_FILE_SIZE.
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  struct stat info;
  // Read from the descriptor, so the file pointer doesn't move.
  if (fstat(file->fd(), &info) != 0) return Fail(ErrnoToWin32(errno));
  lpFileSize->QuadPart = info.st_size;
  return TRUE;
}

extern "C" BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  off_t position = lseek(file->fd(), 0, SEEK_CUR);
  // The current file pointer becomes the size: data after it is cut off, and a pointer beyond the
  // end grows the file with zeros.
  if (position < 0 || ftruncate(file->fd(), position) != 0) return Fail(IoErrnoToWin32(errno));
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = FileOf(hFile);
  if (!file) return FALSE;
  // Returns only after fsync has handed the file's data to the storage device.
  return fsync(file->fd()) == 0 ? TRUE : Fail(IoErrnoToWin32(errno));
}

// The calls by name from here on come in pairs: the A form decodes its name to UTF-16, then both
// forms go through FilePath to the same helper. They skip CreateByName, so no device or pipe is
// opened for them.
extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) { return RemoveFile(FilePath(AnsiName(lpFileName))); }
extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) { return RemoveFile(FilePath(lpFileName)); }

extern "C" BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveEntry(FilePath(AnsiName(lpExistingFileName)), FilePath(AnsiName(lpNewFileName)));
}
extern "C" BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveEntry(FilePath(lpExistingFileName), FilePath(lpNewFileName));
}

extern "C" DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) { return AttributesOf(FilePath(AnsiName(lpFileName))); }
extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) { return AttributesOf(FilePath(lpFileName)); }

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  return CreateFolder(FilePath(AnsiName(lpPathName)));
}
extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  return CreateFolder(FilePath(lpPathName));
}

extern "C" BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) { return RemoveFolder(FilePath(AnsiName(lpPathName))); }
extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) { return RemoveFolder(FilePath(lpPathName)); }
