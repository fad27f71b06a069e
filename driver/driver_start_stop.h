// Driver-wide start and stop: the shared open count of the main and ISDNM devices. The
// first open resets the tick count and the device error state; the last close shuts the
// boards down and releases every process context. The count and those steps run under
// the driver open mutex, so an open never races the last close's sweep.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// CREATE of the main (tag 1) or ISDNM (tag 7) device.
NTSTATUS dwOpenCountedDevice(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwTag);
// CLOSE of the main or ISDNM device.
void CloseCountedDevice(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwTag);

// Stops the interrupt and closes every open board (the caller holds the lifetime lock); clears
// the device error state. The open
// count is left alone: handles that stay open keep counting.
void TreeDrvShutdown(TMainExt* lpMainExt);
