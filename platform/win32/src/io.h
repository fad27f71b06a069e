// Objects that ReadFile, WriteFile and DeviceIoControl reach, and the OVERLAPPED bookkeeping
// they share.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "handles.h"
#include "sync.h"

namespace win32 {

constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusPending = 0x103;
constexpr NTSTATUS kStatusCancelled = static_cast<NTSTATUS>(0xC0000120);

class IoObject : public Object {
 public:
  virtual BOOL Read(void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Write(const void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Control(DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength,
                       DWORD* done, OVERLAPPED* overlapped);
  // Cancels this thread's requests (CancelIo), or those of any thread when `anyThread`,
  // limited to `overlapped`'s request when it is not null.
  virtual BOOL Cancel(bool anyThread, OVERLAPPED* overlapped);
};

// The event of an OVERLAPPED record (null when it names none or a handle that is no event).
std::shared_ptr<Event> EventOf(const OVERLAPPED* overlapped);
// Marks a request started: status pending, nothing transferred, its event reset.
void BeginOverlapped(OVERLAPPED* overlapped, const std::shared_ptr<Event>& event);
// Publishes a request's outcome in its OVERLAPPED record and signals its event.
void CompleteOverlapped(OVERLAPPED* overlapped, NTSTATUS status, uint64_t information,
                        const std::shared_ptr<Event>& event);
NTSTATUS OverlappedStatus(const OVERLAPPED* overlapped);

// Opened through CreateFile by the kind of name.
HANDLE OpenDevice(const std::u16string& name, DWORD access, DWORD share, DWORD flags);
HANDLE OpenPipeClient(const std::string& name, DWORD access, DWORD flags);
HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags);

}  // namespace win32
