// Control codes of the main device: the request as the handlers see it, the dispatch
// stage that applies each code's rules from the code table (ioctl_table.h) and calls its
// handler, and the requests answered by the dispatch itself.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// The request as the handlers see it: the system buffer shared by input and output. A
// handler reads all of its input before it writes output.
struct TIoctlRequest {
  PIRP lpIrp;
  ULONG dwCode;
  PVOID lpBuffer;
  ULONG dwInputLength;
  ULONG dwOutputLength;
  BOOLEAN bl32BitCaller;    // records with pointers come in the 32-bit layout
  ULONG_PTR dwInformation;  // output bytes, set by the handler
};

// The request of a DEVICE_CONTROL IRP.
void InitIoctlRequest(PIRP lpIrp, TIoctlRequest* lpRequest);

// The codes that work while the device error state is set.
BOOLEAN blPassesErrorGate(ULONG dwCode);
// The codes the ISDNM device answers too, with the main device's handlers and no gate.
BOOLEAN blIsIsdnmControlCode(ULONG dwCode);

// After the gate: the code's size rules (0xC0000023), then its handler. Codes outside the
// table, codes the driver does not handle and codes whose family is not part of the driver
// yet answer 0xC00000BB.
NTSTATUS dwIoctlMainDevice(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Requests answered by the dispatch itself.
// IOCTL_GET_VERSION: exactly 12 bytes get {10, 2, 1}; 16 or more {10, 2, 5, 10}.
NTSTATUS dwIoctlGetVersion(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlGetLastError(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlPing(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlGetDebugData(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, line, value}: the line word := value (interrupt connected, line open and unlocked).
NTSTATUS dwIoctlSetLineWord(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle}: the board's DSP count (at most TMS_MAX_COUNT) and per DSP its constant system
// weight + load.
NTSTATUS dwIoctlGetTmsLoad(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// The codes that do nothing: success with no output.
NTSTATUS dwIoctlNoOp(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// Codes of the table that the driver does not handle: 0xC00000BB.
NTSTATUS dwIoctlNotHandled(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
