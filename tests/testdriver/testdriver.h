// The skeleton every small test driver repeats: completing a request, a named device
// with its symbolic link, the table that routes requests to the driver's handlers, and
// forwarding a request down the device stack to wait for it.
// Each driver keeps only its own handlers.
#pragma once

#include <wdm.h>

// Completes `irp` with `status` and `information` and returns `status`.
NTSTATUS TdComplete(PIRP irp, NTSTATUS status, ULONG_PTR information);

// Completes `irp` at once with success and no data.
NTSTATUS TdDispatchSucceed(PDEVICE_OBJECT device, PIRP irp);

// A named device with buffered I/O, reachable from programs through `linkName`.
struct TdNamedDevice {
  PCWSTR deviceName = nullptr;
  PCWSTR linkName = nullptr;
  ULONG type = 0;
  ULONG extensionSize = 0;  // zeroed when the device is made
  BOOLEAN exclusive = FALSE;
  BOOLEAN unprotectedLink = FALSE;
};

// Makes the device and its link; on failure nothing is left behind.
NTSTATUS TdCreateNamedDevice(PDRIVER_OBJECT driver, const TdNamedDevice& named, PDEVICE_OBJECT* out);

// Removes the link and the device; does nothing for a null device.
void TdDeleteNamedDevice(PDEVICE_OBJECT device, PCWSTR linkName);

// The driver's handlers; a null entry leaves that request to the kernel's default.
struct TdDispatch {
  PDRIVER_DISPATCH create = nullptr;
  PDRIVER_DISPATCH cleanup = nullptr;
  PDRIVER_DISPATCH close = nullptr;
  PDRIVER_DISPATCH read = nullptr;
  PDRIVER_DISPATCH write = nullptr;
  PDRIVER_DISPATCH control = nullptr;
  PDRIVER_DISPATCH shutdown = nullptr;
  PDRIVER_DISPATCH pnp = nullptr;
  PDRIVER_DISPATCH power = nullptr;
};

// Routes the driver's requests to `dispatch`, and sets its unload routine.
void TdSetDispatch(PDRIVER_OBJECT driver, const TdDispatch& dispatch, PDRIVER_UNLOAD unload);

// Passes `irp` to `lower` and waits until the lower driver has completed it, leaving it to
// this driver to complete; returns the lower driver's status.
NTSTATUS TdForwardAndWait(PDEVICE_OBJECT lower, PIRP irp);
