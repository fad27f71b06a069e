// The device request of the test's helper programs.
#pragma once

#include <windows.h>

namespace system_test {

// Sends a control code on an overlapped handle and waits for it; its status.
inline NTSTATUS Control(HANDLE device, DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  if (!DeviceIoControl(device, code, const_cast<void*>(in), inLength, out, outLength, &bytes, &overlapped) &&
      GetLastError() == ERROR_IO_PENDING) {
    GetOverlappedResult(device, &overlapped, &bytes, TRUE);
  }
  CloseHandle(overlapped.hEvent);
  return static_cast<NTSTATUS>(overlapped.Internal);
}

}  // namespace system_test
