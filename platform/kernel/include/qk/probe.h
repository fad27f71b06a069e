// Access to user memory named by pointers inside requests, without crashing on bad
// addresses: what Windows code does under an exception handler. Reads and writes go
// to the address space of the process of the running request (process_vm_readv and
// process_vm_writev), or of the host itself outside requests.
#pragma once

#include <cstddef>

#include "wdm.h"

namespace qk {

// Raised by MmProbeAndLockPages on a bad range, as Windows raises an exception.
struct Fault {
  NTSTATUS status;
};

// STATUS_SUCCESS, or STATUS_ACCESS_VIOLATION when any byte of the range is not accessible.
NTSTATUS ProbeRead(const void* userAddress, size_t length, void* buffer);
NTSTATUS ProbeWrite(void* userAddress, const void* data, size_t length);
// MmProbeAndLockPages that answers the fault as a status instead of raising it.
NTSTATUS ProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
// Reads kernel memory only when the whole range lies in a live kernel object (a device
// object or its extension, a driver object); false otherwise.
bool ProbeKernelRead(const void* address, size_t length, void* buffer);

}  // namespace qk
