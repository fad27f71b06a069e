// The E1 requests of the main device: the trunks' hardware and configuration.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// {handle}; the output takes TE1HardwareInfo, or nothing for a board without E1.
NTSTATUS dwIoctlGetE1HardwareInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
