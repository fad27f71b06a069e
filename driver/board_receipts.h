// The board's configuration receipts, read inside the open request before the interrupt
// serves the board: the DSP configuration receipts (image version, DSP weights) and the
// resource map that builds the board's lines and resource tables.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// A DSP trace packet's address word, at open and while the board runs: 0x10 in bits 23-16
// or 0x0B1 in bits 27-16.
BOOLEAN blIsTraceAddress(ULONG dwAddress);

// Reads the receipts until both kinds are complete; the line kinds go to lpbLineKinds
// (QUILLMX_MAX_LINES bytes). Receipts of other kinds are kept and become the Rx buffer's
// content for the first DPC pass. On failure lpwPack[0] says why (TBoardInitFailure).
NTSTATUS _UnpackBrdConfigQvt(TMainExt* lpMainExt, ULONG dwSlot, PUCHAR lpbLineKinds);

// The next receipt of the board: *lppReceipt and *lpdwSize, or *lppReceipt null when none
// waits. Trace packets go to the tracer on the way. 0xC0000019 for a packet whose Size
// is below its header or runs past the bytes received (the rest of the block is dropped);
// 0xC0000185 when the channel cannot exchange.
NTSTATUS dwReadReceipt(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR** lppReceipt, PULONG lpdwSize);
