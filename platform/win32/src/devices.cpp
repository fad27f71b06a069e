// Devices of the machine host, reached over the wire.
#include "io.h"

namespace win32 {

HANDLE OpenDevice(const std::u16string&, DWORD, DWORD, DWORD) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

HANDLE OpenPipeClient(const std::string&, DWORD, DWORD) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

}  // namespace win32
