// One board's half of the DPC pass that talks to the DSP: the board's command rings packed
// into one transmit block, and the mailbox exchange that sends it and takes the DSP's
// block into the Rx buffer.
#pragma once

#include <HDMA.h>
#include <wdm.h>

#include "driver_state.h"

// Exchange errors: the DSP's block could not be taken (bad length).
BOOLEAN blIsRxSizeError(uint32_t u32Error);

// Packs whole packets of the 'Dpc' ring, then the 'Ioctl' ring, then (while the raw E1
// channel is open) the raw E1 transmit ring behind offset 4 of the Tx buffer, at most one
// mailbox in all; a packet that does not fit stays queued and ends the filling. Nothing
// while the last block is still to go. A packet whose Size is 0 or beyond the ring's
// bytes is bad: dwLoadTrace := the ring's index (0, 1, 2), the ring's content is dropped
// (logged), the other rings and the block are finished, and the answer is 0xC0000185.
NTSTATUS dwFillIoTxBuffer(TMainExt* lpMainExt, ULONG dwSlot);

// Exchanges the pending transmit block with the DSP and takes its answer into the Rx
// buffer (read offset 4 when something came). The block stays pending while the DSP is not
// ready or the exchange failed, so that it goes on a later tick. A DSP block whose length
// is bad is dropped (logged) so that the DSP moves on; that, an unconfigured channel and a
// failed readiness check answer 0xC0000185.
NTSTATUS dwIoProcess(TMainExt* lpMainExt, ULONG dwSlot);

// A pass that ends before its exchange still quiets and re-arms the interrupt owner's
// interrupt, as the exchange would, so that a failed pass does not stop the driver's tick.
void RearmOwnerInterrupt(TMainExt* lpMainExt, ULONG dwSlot);

// Logs the debug words the DSP left in the Rx buffer after a failed exchange (the first
// word is their byte count; at most 16 words are shown). The formats take the byte count.
void DumpExchangeError(const TBoard* lpBoard, PCSTR lpszOversizeFormat, PCSTR lpszDataFormat);
