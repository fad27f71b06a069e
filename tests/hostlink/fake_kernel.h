// A stand-in for the kernel's user-request entry points, for tests of the wire alone.
// Devices: "\\.\ECHO" (writes queue data for reads; one read may pend until data comes)
// and "\\.\SLOW" (controls complete later from another thread). Control codes below.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace fake {

constexpr uint32_t kEchoControl = 1;        // output := input
constexpr uint32_t kWhoAmI = 2;             // output := ProcessInfo of the caller
constexpr uint32_t kOverflowControl = 3;    // STATUS_BUFFER_OVERFLOW with the output filled with 'x'
constexpr uint32_t kFailControl = 4;        // STATUS_INVALID_PARAMETER at once
constexpr uint32_t kOversizeControl = 5;    // completes with more data than asked for

struct ProcessInfo {
  int32_t pid;
  uint32_t pointerBits;
};
static_assert(sizeof(ProcessInfo) == 8);

struct Stats {
  int attached = 0;
  int detached = 0;
  int opened = 0;
  int closed = 0;
  int cancelled = 0;
};

Stats GetStats();
void ResetStats();

}  // namespace fake
