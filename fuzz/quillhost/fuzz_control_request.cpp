// The control socket's request decoder: every packet a local client could send.
#include <cstdint>
#include <string>

#include "quillhost/control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line, why;
  if (quillhost::DecodeControlRequest({data, size}, &line, &why)) {
    if (line.size() > quillhost::kMaxControlCommand || line.find('\0') != std::string::npos) __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();
  }
  return 0;
}
