// Probes of user memory for the running request's process.
#include "qk/probe.h"

#include "kernel.h"

namespace qk {

NTSTATUS ProbeRead(const void* userAddress, size_t length, void* buffer) {
  return ProcessRead(Self().process, userAddress, buffer, length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

NTSTATUS ProbeWrite(void* userAddress, const void* data, size_t length) {
  return ProcessWrite(Self().process, userAddress, data, length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

}  // namespace qk
