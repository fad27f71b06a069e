// Control codes of the main device: the error-state gate and the switch over the codes.
// Each family's requests plug into the switch with their handlers.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// The request as the handlers see it: the system buffer shared by input and output.
struct TIoctlRequest {
  PIRP lpIrp;
  ULONG dwCode;
  PVOID lpBuffer;
  ULONG dwInputLength;
  ULONG dwOutputLength;
  ULONG_PTR dwInformation;  // output bytes, set by the handler
};

// The codes that work while the device error state is set.
BOOLEAN blPassesErrorGate(ULONG dwCode);
// The codes the ISDNM device answers too, with the main device's handlers and no gate.
BOOLEAN blIsIsdnmControlCode(ULONG dwCode);

// The main device's switch (after the gate); unknown codes 0xC00000BB.
NTSTATUS dwIoctlMainDevice(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// IOCTL_GET_VERSION: exactly 12 bytes get {10, 2, 1}; 16 or more {10, 2, 5, 10}.
NTSTATUS dwIoctlGetVersion(TIoctlRequest* lpRequest);
