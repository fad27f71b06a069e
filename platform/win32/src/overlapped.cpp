// OVERLAPPED records, GetOverlappedResult, cancellation and the I/O entry points that
// dispatch to the object behind a handle.
#include <atomic>
#include <condition_variable>

#include "errors.h"
#include "io.h"

namespace win32 {
namespace {

// Wakes GetOverlappedResult callers that wait on a record without an event.
std::condition_variable& CompletionSignal() {
  // Never destroyed, so threads still waiting while the process exits don't lose it under them.
  static auto* signal = new std::condition_variable;
  return *signal;
}

// Internal is a plain field in the caller's record; the atomic reference lets one thread poll it
// while another completes the request.
std::atomic_ref<ULONG_PTR> StatusField(OVERLAPPED* overlapped) { return std::atomic_ref(overlapped->Internal); }

}  // namespace

// The default for objects that take no control codes.
BOOL IoObject::Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
  return Fail(ERROR_INVALID_FUNCTION);
}

// Objects whose requests complete at once have nothing to cancel.
BOOL IoObject::Cancel(bool anyThread, OVERLAPPED*) { return anyThread ? Fail(ERROR_NOT_FOUND) : TRUE; }

std::shared_ptr<Event> EventOf(const OVERLAPPED* overlapped) {
  if (!overlapped || !overlapped->hEvent) return nullptr;
  // The low bit only tells Windows to skip the completion port; the handle is the rest.
  auto value = reinterpret_cast<uintptr_t>(overlapped->hEvent) & ~static_cast<uintptr_t>(1);
  // Issued handles are multiples of 4, so clearing the low bit loses nothing: 0x15 becomes 0x14.
  // LookupHandle is used instead of HandleAs so that a missing event leaves the last error alone.
  return std::dynamic_pointer_cast<Event>(LookupHandle(reinterpret_cast<HANDLE>(value)));
}

// Must run before the request can complete, or it would overwrite the outcome with pending and
// reset an event already signalled.
void BeginOverlapped(OVERLAPPED* overlapped, const std::shared_ptr<Event>& event) {
  overlapped->InternalHigh = 0;
  StatusField(overlapped).store(static_cast<ULONG_PTR>(kStatusPending), std::memory_order_release);
  if (event) event->Reset();
}

void CompleteOverlapped(OVERLAPPED* overlapped, NTSTATUS status, uint64_t information,
                        const std::shared_ptr<Event>& event) {
  {
    // Holding the lock keeps the wakeup from falling between a waiter's status check and its going
    // to sleep in GetOverlappedResult.
    std::lock_guard guard(SyncLock());
    std::atomic_ref(overlapped->InternalHigh).store(information, std::memory_order_relaxed);
    // Stored after the byte count and with release order, so a reader that sees the final status
    // through OverlappedStatus also sees the count. The step through uint32_t prevents sign
    // extension: kStatusCancelled is stored as 0xC0000120, not 0xFFFFFFFFC0000120.
    StatusField(overlapped).store(static_cast<ULONG_PTR>(static_cast<uint32_t>(status)),
                                  std::memory_order_release);
    CompletionSignal().notify_all();
  }
  // Signalled last, so that a thread woken by the event finds the outcome in place.
  if (event) event->Set();
}

NTSTATUS OverlappedStatus(const OVERLAPPED* overlapped) {
  // atomic_ref needs a non-const object; the record is only read.
  auto* record = const_cast<OVERLAPPED*>(overlapped);
  return static_cast<NTSTATUS>(StatusField(record).load(std::memory_order_acquire));
}

}  // namespace win32

using namespace win32;

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  auto object = HandleAs<IoObject>(hFile);
  if (!object) return FALSE;
  // A null buffer is accepted when the length is 0.
  if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_INVALID_USER_BUFFER);
  // Cleared before dispatch, so the caller doesn't see an old count if the request fails or stays
  // pending.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  return object->Read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  auto object = HandleAs<IoObject>(hFile);
  if (!object) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_INVALID_USER_BUFFER);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  return object->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
}

extern "C" BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                       LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                       LPOVERLAPPED lpOverlapped) {
  auto object = HandleAs<IoObject>(hDevice);
  if (!object) return FALSE;
  if ((!lpInBuffer && nInBufferSize) || (!lpOutBuffer && nOutBufferSize)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (lpBytesReturned) *lpBytesReturned = 0;
  return object->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesReturned,
                         lpOverlapped);
}

extern "C" BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                           LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  // The handle is only checked for its type; the outcome comes from the record alone.
  if (!HandleAs<IoObject>(hFile)) return FALSE;
  if (!lpOverlapped || !lpNumberOfBytesTransferred) return Fail(ERROR_INVALID_PARAMETER);
  if (OverlappedStatus(lpOverlapped) == kStatusPending) {
    if (!bWait) return Fail(ERROR_IO_INCOMPLETE);
    // The event wait doesn't settle the matter, since the event could have been signalled by
    // something else. The wait below tests the status itself, and also serves records without an
    // event.
    if (auto event = EventOf(lpOverlapped)) {
      std::vector<std::shared_ptr<Waitable>> objects{event};
      WaitForObjects(objects, false, INFINITE);
    }
    std::unique_lock guard(SyncLock());
    CompletionSignal().wait(guard, [&] { return OverlappedStatus(lpOverlapped) != kStatusPending; });
  }
  *lpNumberOfBytesTransferred = static_cast<DWORD>(std::atomic_ref(lpOverlapped->InternalHigh).load());
  const NTSTATUS status = OverlappedStatus(lpOverlapped);
  // The byte count has been handed over by now, even for a request that failed.
  return NT_SUCCESS(status) ? TRUE : Fail(NtStatusToWin32(status));
}

extern "C" BOOL WINAPI CancelIo(HANDLE hFile) {
  auto object = HandleAs<IoObject>(hFile);
  // Null stands for every request this thread has on the object, not a particular one.
  return object ? object->Cancel(false, nullptr) : FALSE;
}

extern "C" BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  auto object = HandleAs<IoObject>(hFile);
  // Reaches requests of any thread; a null lpOverlapped covers them all.
  return object ? object->Cancel(true, lpOverlapped) : FALSE;
}
