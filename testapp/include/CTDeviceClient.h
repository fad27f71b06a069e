// CTDeviceClient: the one way Korvet reaches the board driver's main device.
// The program uses the Win32 client (CreateFileA, DeviceIoControl); tests put
// a device of their own behind the same three calls.
#pragma once

#include <memory>

#include <windows.h>

class CTDeviceClient {
 public:
  virtual ~CTDeviceClient() = default;
  // Opens the device by its Win32 name; 0 or the Win32 code.
  virtual DWORD dwOpen(const char* pszName) = 0;
  // One synchronous request; 0 or the Win32 code. Any thread may call it.
  virtual DWORD dwControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                          DWORD* pdwReturned) = 0;
  virtual void Close() = 0;
  virtual BOOL blIsOpen() const = 0;
};

std::unique_ptr<CTDeviceClient> CreateWin32DeviceClient();
