// The Win32 device client: the driver's main device through the Win32 layer.
#include <CTDeviceClient.h>

#include <atomic>

namespace {

// Carries requests to a device through one synchronous Win32 handle, returning 0 or the Win32
// error code. dwOpen must succeed before dwControl can reach a device. The handle sits in an
// atomic, with INVALID_HANDLE_VALUE meaning closed.
class CTWin32DeviceClient : public CTDeviceClient {
 public:
  ~CTWin32DeviceClient() override { Close(); }

  DWORD dwOpen(const char* pszName) override {
    // Reopening drops the old handle first, so a failed open leaves the client closed.
    Close();
    HANDLE hDevice = CreateFileA(pszName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hDevice == INVALID_HANDLE_VALUE) return GetLastError();
    m_hDevice = hDevice;
    return 0;
  }

  DWORD dwControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                  DWORD* pdwReturned) override {
    // Without an OVERLAPPED, DeviceIoControl needs a place for the byte count, even when the
    // caller passes null.
    DWORD dwReturned = 0;
    BOOL blDone = DeviceIoControl(m_hDevice, dwCode, pInput, dwInputSize, pOutput, dwOutputSize, &dwReturned, nullptr);
    if (pdwReturned) *pdwReturned = dwReturned;
    return blDone ? 0 : GetLastError();
  }

  void Close() override {
    // The exchange hands the handle to one caller, so concurrent calls cannot close it twice.
    HANDLE hDevice = m_hDevice.exchange(INVALID_HANDLE_VALUE);
    if (hDevice != INVALID_HANDLE_VALUE) CloseHandle(hDevice);
  }

  BOOL blIsOpen() const override { return m_hDevice != INVALID_HANDLE_VALUE; }

 private:
  std::atomic<HANDLE> m_hDevice{INVALID_HANDLE_VALUE};
};

}  // namespace

std::unique_ptr<CTDeviceClient> CreateWin32DeviceClient() { return std::make_unique<CTWin32DeviceClient>(); }
