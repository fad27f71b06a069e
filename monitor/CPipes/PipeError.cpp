/*
 * Builds the text from GetLastError(), so call it right after the failed write, before another
 * call changes that code.
 */
#include "PipeError.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr const char* kModule = "CPipes";
constexpr int kWriteErrorLine = 55;

}  // namespace

Exception makePipeWriteError() {
  char head[96];
  std::snprintf(head, sizeof head, "%s(%04d) LastError = %04d: ", kModule, kWriteErrorLine,
                static_cast<int>(GetLastError()));
  return Exception(std::string(head) + "Pipe write error");
}
