// The Win32 user-mode subset this system's programs are written against.
// Widths are those of 64-bit Windows (DWORD 32 bits, WCHAR UTF-16); C++ only.
#pragma once

#include <cstdarg>

#include "ntdef.h"
#include "winioctl.h"

#define WINAPI
#define APIENTRY
#define CALLBACK
// Exports a function even when the library is built with hidden symbol visibility. The
// calling-convention macros above expand to nothing, so these functions use the compiler's default
// convention.
#define WINBASEAPI __attribute__((visibility("default")))

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef BOOL* PBOOL;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
// The C in LPC marks a pointer to const data; LPWSTR and LPCWSTR point to 16-bit units, LPSTR and
// LPCSTR to bytes.
typedef const WCHAR* LPCWSTR;
typedef WORD* LPWORD;
typedef WORD* PWORD;
typedef LONG* LPLONG;
typedef HANDLE* LPHANDLE;
// Module and instance handles are plain HANDLE aliases, so the compiler does not catch one passed
// in place of another.
typedef HANDLE HINSTANCE;
typedef HINSTANCE HMODULE;
typedef int32_t INT;
typedef DWORD* PDWORD_PTR;
typedef LONGLONG USN;

#ifdef UNICODE
// TCHAR, TEXT and the unsuffixed function names at the end of the file all follow UNICODE. Define
// it before this header is included, and alike in all sources that share TCHAR in their
// interfaces.
typedef WCHAR TCHAR;
// The prefix is pasted onto the argument as written: TEXT("a") gives u"a". The argument must be a
// literal, because a macro name would be pasted before it is expanded.
#define TEXT(s) u##s
#else
typedef CHAR TCHAR;
#define TEXT(s) s
#endif
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;

// Counts the terminating zero, so a path in such a buffer has at most 259 characters.
#define MAX_PATH 260
// As a timeout, this means waiting without a limit.
#define INFINITE 0xFFFFFFFFu
// All bits set, not null. CreateFile, CreateNamedPipe and FindFirstFile fail with this value,
// while the event, mutex, semaphore and thread creators fail with NULL, so each result needs its
// own test.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// ---- records ----------------------------------------------------------------

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;      // NTSTATUS of the request; STATUS_PENDING (0x103) while it runs
  ULONG_PTR InternalHigh;  // bytes transferred
  union {
    struct {
      // Low and high half of a 64-bit file position: Offset 0 with OffsetHigh 1 means byte
      // 4294967296. The caller fills them in before each request.
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  // An event that is signalled when the request completes. Requests running at the same time need
  // separate OVERLAPPED records, and each record must stay in place until its request has ended.
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
// Two 8-byte words, the 8-byte union and the 8-byte handle make 32.
static_assert(sizeof(OVERLAPPED) == 32);

// Looks at the status without waiting. True means only that the request has ended; whether it
// succeeded comes from GetOverlappedResult.
#define HasOverlappedIoCompleted(lpOverlapped) ((lpOverlapped)->Internal != 0x103u)

typedef struct _SECURITY_ATTRIBUTES {
  // The caller sets this to sizeof(SECURITY_ATTRIBUTES).
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _SYSTEMTIME {
  WORD wYear;
  // Months run from 1 to 12, while wDayOfWeek starts at 0 for Sunday.
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

// 100-ns intervals since 1601-01-01 UTC.
typedef struct _FILETIME {
  // The full value is dwHighDateTime * 2^32 + dwLowDateTime; one second is 10000000 units. The
  // record is only 4-byte aligned, so join the halves by arithmetic and do not cast its address to
  // a 64-bit integer pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
static_assert(sizeof(FILETIME) == 8);

// Opaque to programs; holds a recursive lock once InitializeCriticalSection ran.
typedef struct _RTL_CRITICAL_SECTION {
  // Sized storage with 8-byte alignment. An initialised section must not be copied or moved; share
  // it by address.
  alignas(8) BYTE Opaque[64];
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes first: the size is nFileSizeHigh * 2^32 + nFileSizeLow.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // The bare name without its folder; the caller joins it to the searched path before opening the
  // file.
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _WIN32_FIND_DATAW {
  // Has the same fields as the A record, but its names hold 16-bit units, so the two differ in
  // size and must go with the search functions of the same suffix.
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// The returned value becomes the thread's exit code, which GetExitCodeThread reports.
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// ---- error codes ------------------------------------------------------------

#define NO_ERROR 0u
// Leaves insert marks such as %1 in the text as they are, so no Arguments are needed.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

// The same value as NO_ERROR; either can be compared with a returned code.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_BAD_FORMAT 11u
#define ERROR_INVALID_ACCESS 12u
// The parameter-file parser returns this for a malformed line and for a file above its size limit.
#define ERROR_INVALID_DATA 13u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_NOT_READY 21u
#define ERROR_BAD_COMMAND 22u
#define ERROR_CRC 23u
#define ERROR_BAD_LENGTH 24u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_HANDLE_EOF 38u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_DEV_NOT_EXIST 55u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_OPEN_FAILED 110u
#define ERROR_BUFFER_OVERFLOW 111u
#define ERROR_DISK_FULL 112u
#define ERROR_CALL_NOT_IMPLEMENTED 120u
#define ERROR_SEM_TIMEOUT 121u
// The text conversions set this when the output buffer is given but too small; calling again with
// size 0 yields the needed length.
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BAD_PATHNAME 161u
#define ERROR_BUSY 170u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_ENVVAR_NOT_FOUND 203u
#define ERROR_BAD_PIPE 230u
#define ERROR_PIPE_BUSY 231u
#define ERROR_NO_DATA 232u
#define ERROR_PIPE_NOT_CONNECTED 233u
// For a message pipe this is partial success: the buffer was filled and the rest of the message
// waits for the next read.
#define ERROR_MORE_DATA 234u
#define ERROR_DIRECTORY 267u
// Ends an enumeration rather than reporting a fault. It has the same number as STILL_ACTIVE, so
// the meaning depends on the call it came from.
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_NOT_OWNER 288u
#define ERROR_TOO_MANY_POSTS 298u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_INVALID_ADDRESS 487u
// ConnectNamedPipe fails with this when the client came in between creating the pipe and
// connecting it. The connection is good, so treat it as success.
#define ERROR_PIPE_CONNECTED 535u
#define ERROR_PIPE_LISTENING 536u
// The final result of a request that was cancelled, for example through CancelIoEx.
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_INCOMPLETE 996u
// An overlapped call that returns FALSE with this error has started; its buffers and OVERLAPPED
// must stay valid until it completes.
#define ERROR_IO_PENDING 997u
#define ERROR_NOACCESS 998u
#define ERROR_INVALID_FLAGS 1004u
// Text conversion reports this when strict checking meets invalid UTF-8 or a lone surrogate.
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_IO_DEVICE 1117u
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_NOT_FOUND 1168u
#define ERROR_CANCELLED 1223u
#define ERROR_NO_SYSTEM_RESOURCES 1450u
#define ERROR_TIMEOUT 1460u
#define ERROR_DEVICE_REMOVED 1617u
#define ERROR_INVALID_USER_BUFFER 1784u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u

// ---- waits, threads, synchronisation ---------------------------------------

#define MAXIMUM_WAIT_OBJECTS 64
// When waiting for any of several objects, the result is this plus the array index: 2 means
// lpHandles[2].
#define WAIT_OBJECT_0 0x00000000u
// The mutex's owner ended without releasing it. The waiter owns the mutex now and must still
// release it, but the data it protects may be half changed.
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 258u
// The wait itself failed; GetLastError has the reason.
#define WAIT_FAILED 0xFFFFFFFFu
// The exit code reported for a running thread. A thread that itself returns 259 looks as if it
// were still running, so wait on the handle to learn whether it has ended.
#define STILL_ACTIVE 259u

// The thread does not run until ResumeThread is called, which gives the creator time to finish
// setting up what the thread uses.
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
// Lies outside the priority range, so GetThreadPriority can return it for failure without
// confusion with a real priority.
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// ---- files, devices, pipes --------------------------------------------------

#define GENERIC_READ 0x80000000u
// Access rights are bits and can be joined: GENERIC_READ | GENERIC_WRITE is 0xC0000000.
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

// Share bits state what other opens of the same file may do while this handle is open; 0 lets no
// other open in.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// These five are alternatives, not bits, so exactly one is passed. CREATE_NEW fails if the file
// exists and OPEN_EXISTING fails if it does not.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
// Needs a handle opened with GENERIC_WRITE, as it cuts the file to zero length.
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
// Stands for no special attributes, and so is meaningful only when used alone.
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
// The failure result of GetFileAttributes. It has all bits set, so compare with it before testing
// single attribute bits.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// These flags travel in the same argument as the attributes above. Some share a number with access
// rights (0x80000000 is also GENERIC_READ), so passing one in the wrong argument compiles without
// complaint.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
// Requests on such a handle take an OVERLAPPED record and may finish after the call returns.
#define FILE_FLAG_OVERLAPPED 0x40000000u
// Reads and writes then have to use sector-aligned offsets, lengths and buffers.
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
// Required to open a folder with CreateFile.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
// Makes CreateNamedPipe fail if an instance of that name already exists.
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
// Also the low half of some real sizes, so when it is returned together with a high half,
// GetLastError decides between the two. GetFileSizeEx avoids the question.
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
// The inbound and outbound bits together: 1 | 2 = 3.
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define PIPE_TYPE_BYTE 0x00000000u
// The type governs how data is written and the read mode how it is taken out. Message read mode is
// possible only on a pipe created with message type.
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000u
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008u
#define PIPE_UNLIMITED_INSTANCES 255u
#define PIPE_CLIENT_END 0x00000000u
#define PIPE_SERVER_END 0x00000001u
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
// Here 0 and 1 are special values, so a timeout of 1 does not mean one millisecond.
#define NMPWAIT_NOWAIT 0x00000001u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu

// ---- code pages -------------------------------------------------------------

#define CP_ACP 0u         // the ANSI code page: 1251 here
#define CP_OEMCP 1u       // the OEM code page: 866 here
// Converted as the ANSI code page, the same as CP_ACP.
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_PRECOMPOSED 0x00000001u
// Makes invalid UTF-8 an error instead of replacing it with U+FFFD.
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
// The counterpart for encoding: a lone surrogate becomes an error when the target is UTF-8.
#define WC_ERR_INVALID_CHARS 0x00000080u

extern "C" {

// ---- errors ----
WINBASEAPI DWORD WINAPI GetLastError(void);
// The value is kept per thread. Read it straight after the failing call, as a later call may
// overwrite it.
WINBASEAPI void WINAPI SetLastError(DWORD dwErrCode);

// The system's text of a Win32 error code (FORMAT_MESSAGE_FROM_SYSTEM, optionally with
// FORMAT_MESSAGE_IGNORE_INSERTS, into the caller's buffer; the language is not chosen).
WINBASEAPI DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
// nSize counts 16-bit units, not bytes. The result is the length without the terminator, or 0 on
// failure.
WINBASEAPI DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

// ---- handles ----
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE hObject);

// ---- events, mutexes, semaphores ----
WINBASEAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                      LPCSTR lpName);
// If the name already exists, the existing event is opened, the two state arguments are ignored
// and the last error is ERROR_ALREADY_EXISTS. A manual-reset event stays set until ResetEvent; an
// auto-reset event lets one waiter through and clears itself.
WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                      LPCWSTR lpName);
WINBASEAPI BOOL WINAPI SetEvent(HANDLE hEvent);
WINBASEAPI BOOL WINAPI ResetEvent(HANDLE hEvent);
WINBASEAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
WINBASEAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// Must be called by the owning thread, once for each successful wait, since ownership is counted.
WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE hMutex);
WINBASEAPI HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                          LONG lMaximumCount, LPCSTR lpName);
WINBASEAPI HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                          LONG lMaximumCount, LPCWSTR lpName);
// Fails without changing the count if the release would take it above the maximum.
WINBASEAPI BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// With bWaitAll false and several objects signalled, the lowest index is returned, so objects that
// must not be starved belong at the front. nCount is at most MAXIMUM_WAIT_OBJECTS.
WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds);

// ---- critical sections ----
WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                             DWORD dwSpinCount);
// The owner may enter again without blocking, but each entry needs its own LeaveCriticalSection.
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// No thread may hold the section or wait for it at this point.
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- threads and processes ----
// There is deliberately no TerminateThread: a thread is asked to stop and waited for.
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId);
WINBASEAPI DWORD WINAPI ResumeThread(HANDLE hThread);
[[noreturn]] WINBASEAPI void WINAPI ExitThread(DWORD dwExitCode);
// Succeeds for a running thread too, giving STILL_ACTIVE.
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
WINBASEAPI BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
WINBASEAPI int WINAPI GetThreadPriority(HANDLE hThread);
WINBASEAPI HANDLE WINAPI GetCurrentThread(void);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);
WINBASEAPI void WINAPI Sleep(DWORD dwMilliseconds);

// ---- time ----
WINBASEAPI DWORD WINAPI GetTickCount(void);
// GetTickCount holds the same count in 32 bits and wraps after about 49.7 days. Unsigned
// subtraction still gives the right interval there, but comparing two tick values does not.
WINBASEAPI ULONGLONG WINAPI GetTickCount64(void);
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
// Counts per second; an interval in seconds is the difference of two counter readings divided by
// this.
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
WINBASEAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
WINBASEAPI BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// Gives -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
WINBASEAPI LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// ---- files and devices ----
// "\\.\NAME" opens a device of the machine host; "\\.\pipe\NAME" a named pipe; anything else
// is a file or folder path (both separators accepted).
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// At the end of a file a synchronous read succeeds with 0 bytes, so check the count as well as the
// result.
WINBASEAPI BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                       LPOVERLAPPED lpOverlapped);
// With bWait false, a request still running gives FALSE and ERROR_IO_INCOMPLETE.
WINBASEAPI BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                           LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Cancels the requests the calling thread issued on the handle.
WINBASEAPI BOOL WINAPI CancelIo(HANDLE hFile);
// Cancels the request of lpOverlapped, or every request on the handle when it is NULL.
WINBASEAPI BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);

// A null high pointer makes the distance a signed 32-bit number. SetFilePointerEx takes and
// returns whole 64-bit positions.
WINBASEAPI DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod);
WINBASEAPI BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                        DWORD dwMoveMethod);
WINBASEAPI DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
WINBASEAPI BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Cuts or extends the file to the current position, so move the file pointer first.
WINBASEAPI BOOL WINAPI SetEndOfFile(HANDLE hFile);
WINBASEAPI BOOL WINAPI FlushFileBuffers(HANDLE hFile);

WINBASEAPI BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
WINBASEAPI BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
WINBASEAPI BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
WINBASEAPI DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
WINBASEAPI DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
WINBASEAPI BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
WINBASEAPI BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
WINBASEAPI BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
WINBASEAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);
// Patterns: a folder followed by a name with '*' and '?' wildcards.
WINBASEAPI HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
WINBASEAPI HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
WINBASEAPI BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
WINBASEAPI BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
WINBASEAPI BOOL WINAPI FindClose(HANDLE hFindFile);
// hModule NULL: the running program's path.
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u
// Only by address (FROM_ADDRESS): the module holding that code or data. PIN keeps the module
// loaded until the process ends, whatever unloads it later; the reference count is left as it was.
WINBASEAPI BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// ---- named pipes ----
WINBASEAPI HANDLE WINAPI CreateNamedPipeA(LPCSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                          DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes);
WINBASEAPI HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                          DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes);
WINBASEAPI BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped);
// Lets a server reuse the instance for another client. Unread data is discarded, so flush first if
// the client must receive it all.
WINBASEAPI BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe);
WINBASEAPI BOOL WINAPI WaitNamedPipeA(LPCSTR lpNamedPipeName, DWORD nTimeOut);
WINBASEAPI BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
WINBASEAPI BOOL WINAPI SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                                               LPDWORD lpCollectDataTimeout);
// Copies data without taking it out of the pipe, so a later read sees it again.
WINBASEAPI BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                                     LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
WINBASEAPI BOOL WINAPI TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                                         DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped);
WINBASEAPI BOOL WINAPI CallNamedPipeA(LPCSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize,
                                      LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut);
WINBASEAPI BOOL WINAPI CallNamedPipeW(LPCWSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize,
                                      LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut);

// ---- code pages ----
WINBASEAPI UINT WINAPI GetACP(void);
WINBASEAPI UINT WINAPI GetOEMCP(void);
WINBASEAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar);
WINBASEAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar);

}  // extern "C"

// ---- interlocked operations (full barriers, as on Windows) -----------------

inline LONG InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
// Both this and InterlockedIncrement return the new value, so a reference count has reached its
// end when this gives 0.
inline LONG InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
// Returns the value before the addition: adding 3 to 5 stores 8 and returns 5.
inline LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
  // On failure the builtin writes the value it found into Comperand; on success Comperand already
  // equals the old value. Either way the old value is returned, and the exchange took place
  // exactly when it equals the comparand passed in.
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comperand;
}

#ifdef UNICODE
// Plain macros, so any identifier with one of these names is renamed as well, including a class
// method called CreateFile.
#define CreateEvent CreateEventW
#define CreateMutex CreateMutexW
#define CreateSemaphore CreateSemaphoreW
#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define GetFileAttributes GetFileAttributesW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define WIN32_FIND_DATA WIN32_FIND_DATAW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetModuleFileName GetModuleFileNameW
#define CreateNamedPipe CreateNamedPipeW
#define WaitNamedPipe WaitNamedPipeW
#define CallNamedPipe CallNamedPipeW
#else
#define CreateEvent CreateEventA
#define CreateMutex CreateMutexA
#define CreateSemaphore CreateSemaphoreA
#define CreateFile CreateFileA
#define DeleteFile DeleteFileA
#define MoveFile MoveFileA
#define GetFileAttributes GetFileAttributesA
#define CreateDirectory CreateDirectoryA
#define RemoveDirectory RemoveDirectoryA
// The record follows the same switch as FindFirstFile and FindNextFile, so unsuffixed code keeps
// matching types.
#define WIN32_FIND_DATA WIN32_FIND_DATAA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define GetModuleFileName GetModuleFileNameA
#define CreateNamedPipe CreateNamedPipeA
#define WaitNamedPipe WaitNamedPipeA
#define CallNamedPipe CallNamedPipeA
#endif
