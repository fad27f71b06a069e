/*
 * Keeps the last Win32 error of each thread and translates errno and NTSTATUS values into Win32
 * codes. NTSTATUS values are looked up in a table first, then unwrapped if they carry a Win32
 * code, and otherwise get one fallback code. Path errors go through a second step that looks at
 * the file system to tell a missing file from a missing folder. The translators only return a
 * code; storing it is left to the caller, through SetLastError.
 */
#include "errors.h"

#include <winternl.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace win32 {
namespace {

// One value per thread, so a failing call on one thread can't overwrite the error another thread
// is about to read. It starts at 0 in a new thread.
thread_local DWORD t_lastError = 0;

struct StatusMapping {
  // Unsigned, so that constants with the top bit set, such as 0xC0000022, compare equal to the
  // cast status; NTSTATUS itself is signed.
  uint32_t status;
  DWORD error;
};

// As Windows' RtlNtStatusToDosError maps the statuses this system's drivers and layers return.
constexpr StatusMapping kStatusMap[] = {
    {0x00000000, ERROR_SUCCESS},
    {0x00000102, WAIT_TIMEOUT},                   // STATUS_TIMEOUT
    {0x00000103, ERROR_IO_PENDING},               // STATUS_PENDING
    {0x80000005, ERROR_MORE_DATA},                // STATUS_BUFFER_OVERFLOW
    {0x80000006, ERROR_NO_MORE_FILES},            // STATUS_NO_MORE_FILES
    {0x80000011, ERROR_BUSY},                     // STATUS_DEVICE_BUSY
    {0x8000001A, ERROR_NO_MORE_ITEMS},            // STATUS_NO_MORE_ENTRIES
    {0xC0000001, ERROR_GEN_FAILURE},              // STATUS_UNSUCCESSFUL
    {0xC0000002, ERROR_INVALID_FUNCTION},         // STATUS_NOT_IMPLEMENTED
    {0xC0000004, ERROR_BAD_LENGTH},               // STATUS_INFO_LENGTH_MISMATCH
    {0xC0000005, ERROR_NOACCESS},                 // STATUS_ACCESS_VIOLATION
    {0xC0000008, ERROR_INVALID_HANDLE},           // STATUS_INVALID_HANDLE
    {0xC000000D, ERROR_INVALID_PARAMETER},        // STATUS_INVALID_PARAMETER
    {0xC000000E, ERROR_FILE_NOT_FOUND},           // STATUS_NO_SUCH_DEVICE
    {0xC000000F, ERROR_FILE_NOT_FOUND},           // STATUS_NO_SUCH_FILE
    {0xC0000010, ERROR_INVALID_FUNCTION},         // STATUS_INVALID_DEVICE_REQUEST
    {0xC0000011, ERROR_HANDLE_EOF},               // STATUS_END_OF_FILE
    {0xC0000016, ERROR_MORE_DATA},                // STATUS_MORE_PROCESSING_REQUIRED
    {0xC0000017, ERROR_NOT_ENOUGH_MEMORY},        // STATUS_NO_MEMORY
    {0xC0000022, ERROR_ACCESS_DENIED},            // STATUS_ACCESS_DENIED
    {0xC0000023, ERROR_INSUFFICIENT_BUFFER},      // STATUS_BUFFER_TOO_SMALL
    {0xC0000033, ERROR_INVALID_NAME},             // STATUS_OBJECT_NAME_INVALID
    {0xC0000034, ERROR_FILE_NOT_FOUND},           // STATUS_OBJECT_NAME_NOT_FOUND
    {0xC0000035, ERROR_ALREADY_EXISTS},           // STATUS_OBJECT_NAME_COLLISION
    {0xC000003A, ERROR_PATH_NOT_FOUND},           // STATUS_OBJECT_PATH_NOT_FOUND
    {0xC0000043, ERROR_SHARING_VIOLATION},        // STATUS_SHARING_VIOLATION
    {0xC0000055, ERROR_LOCK_VIOLATION},           // STATUS_LOCK_NOT_GRANTED
    {0xC0000088, ERROR_INVALID_ADDRESS},          // STATUS_NOT_MAPPED_DATA
    {0xC000008A, ERROR_RESOURCE_TYPE_NOT_FOUND},  // STATUS_RESOURCE_TYPE_NOT_FOUND
    {0xC000009A, ERROR_NO_SYSTEM_RESOURCES},      // STATUS_INSUFFICIENT_RESOURCES
    {0xC000009D, ERROR_DEVICE_NOT_CONNECTED},     // STATUS_DEVICE_NOT_CONNECTED
    {0xC00000A3, ERROR_NOT_READY},                // STATUS_DEVICE_NOT_READY
    {0xC00000AE, ERROR_PIPE_BUSY},                // STATUS_PIPE_BUSY
    {0xC00000AF, ERROR_INVALID_FUNCTION},         // STATUS_ILLEGAL_FUNCTION
    {0xC00000B0, ERROR_PIPE_NOT_CONNECTED},       // STATUS_PIPE_DISCONNECTED
    {0xC00000B1, ERROR_NO_DATA},                  // STATUS_PIPE_CLOSING
    {0xC00000B2, ERROR_PIPE_CONNECTED},           // STATUS_PIPE_CONNECTED
    {0xC00000B3, ERROR_PIPE_LISTENING},           // STATUS_PIPE_LISTENING
    {0xC00000B5, ERROR_SEM_TIMEOUT},              // STATUS_IO_TIMEOUT
    {0xC00000BB, ERROR_NOT_SUPPORTED},            // STATUS_NOT_SUPPORTED
    {0xC0000120, ERROR_OPERATION_ABORTED},        // STATUS_CANCELLED
    {0xC000014B, ERROR_BROKEN_PIPE},              // STATUS_PIPE_BROKEN
    {0xC0000184, ERROR_BAD_COMMAND},              // STATUS_INVALID_DEVICE_STATE
    {0xC0000185, ERROR_IO_DEVICE},                // STATUS_IO_DEVICE_ERROR
    {0xC0000206, ERROR_INVALID_USER_BUFFER},      // STATUS_INVALID_BUFFER_SIZE
    {0xC00002B6, ERROR_DEVICE_REMOVED},           // STATUS_DEVICE_REMOVED
};

}  // namespace

DWORD NtStatusToWin32(NTSTATUS status) {
  const auto code = static_cast<uint32_t>(status);
  // Exact matches come first, so a listed status takes its table entry before any unwrapping is
  // tried.
  for (const StatusMapping& entry : kStatusMap) {
    if (entry.status == code) return entry.error;
  }
  // Win32 codes wrapped as statuses (FACILITY_NTWIN32) or as HRESULTs (FACILITY_WIN32) unwrap.
  const uint32_t facilityAndSeverity = code & 0xFFFF0000u;
  // The low 16 bits are the Win32 code: 0xC0070005 gives 5 (ERROR_ACCESS_DENIED) and 0x80070057
  // gives 87 (ERROR_INVALID_PARAMETER). File relies on this when it stores its own errors as
  // statuses.
  if (facilityAndSeverity == 0xC0070000u || facilityAndSeverity == 0x80070000u) return code & 0xFFFFu;
  // Success and informational statuses outside the table end here too, so test NT_SUCCESS before
  // translating, as the device code does.
  return ERROR_MR_MID_NOT_FOUND;
}

// Maps by value alone, without knowing the operation. Callers that need another code for the same
// errno choose it before coming here: CreateFolder turns EEXIST into ERROR_ALREADY_EXISTS, where
// this gives ERROR_FILE_EXISTS.
DWORD ErrnoToWin32(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EPIPE: return ERROR_NO_DATA;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD PathErrnoToWin32(int error, const char* path) {
  // Only ENOENT is ambiguous between the file and its folder. The errno comes in as an argument,
  // so the stat below may overwrite the global one.
  if (error != ENOENT) return ErrnoToWin32(error);
  std::string folder(path);
  size_t slash = folder.find_last_of('/');
  // A bare name lies in the current folder, so only the file can be missing.
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // Cuts the path to its folder: "/a/b" becomes "/a". For "/b" the slash is at 0 and one character
  // is kept, since an empty path would make stat fail and report the root as missing.
  folder.resize(slash == 0 ? 1 : slash);
  struct stat info;
  // A parent that exists but isn't a folder counts as a missing path.
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace win32

extern "C" DWORD WINAPI GetLastError(void) { return win32::t_lastError; }
extern "C" void WINAPI SetLastError(DWORD dwErrCode) { win32::t_lastError = dwErrCode; }
// Returns the code without touching the thread's last error.
extern "C" ULONG WINAPI RtlNtStatusToDosError(NTSTATUS Status) { return win32::NtStatusToWin32(Status); }
