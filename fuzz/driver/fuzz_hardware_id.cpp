// Fuzz target of the PnP hardware-ID parser: any text, terminated. A parse that succeeds
// must have read the first "VEN_" and "DEV_" fields as exactly four hexadecimal digits.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pnp_device.h"

namespace {

void CheckField(const std::string& text, const char* key, unsigned value) {
  const size_t at = text.find(key);
  if (at == std::string::npos || at + 8 > text.size()) abort();
  char digits[5] = {};
  memcpy(digits, text.data() + at + 4, 4);
  for (char c : std::string(digits)) {
    if (!isxdigit(static_cast<unsigned char>(c))) abort();
  }
  if (strtoul(digits, nullptr, 16) != value) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  USHORT vendor = 0;
  USHORT device = 0;
  if (blParsePciHardwareId(text.c_str(), &vendor, &device)) {
    CheckField(text, "VEN_", vendor);
    CheckField(text, "DEV_", device);
  }
  return 0;
}
