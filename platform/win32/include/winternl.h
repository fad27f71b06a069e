// Status translation between the kernel's NTSTATUS values and Win32 error codes.
#pragma once

#include "windows.h"

extern "C" {
// The Win32 error code Windows gives for an NTSTATUS (ERROR_MR_MID_NOT_FOUND when it has none).
WINBASEAPI ULONG WINAPI RtlNtStatusToDosError(NTSTATUS Status);
}
