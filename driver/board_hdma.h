// The board's host-access channel at open and close: the memory frames handed to the
// library, the channel opened with the board's option, the image loaded into the DSP and
// the exchange buffers sized to the channel's mailbox.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Opens the channel of the slot's board (its PnP record, memory frames mapped). Every
// failure closes the channel again, leaves the library's error in dwPack and answers
// 0xC00000A3 (0xC00000BB for an unknown board type).
NTSTATUS dwOpenBoardHdmaChannel(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwDspType);
// Closes the channel (if it was opened), gives each memory frame's physical address back to the library and
// unmaps it.
void CloseBoardHdmaChannel(TMainExt* lpMainExt, ULONG dwSlot);
// Opens the channel, loads the image (bit 0 of the flags: SDRAM test) and allocates the Rx
// and Tx buffers for the channel's mailbox. Failures: 0xC00000A3 (channel), 0xC0000185 (load
// or buffer size, the library's error in dwPack), 0xC00000E8 (no mailbox), 0xC0000017.
NTSTATUS dwLoadBoardImage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbImage, ULONG dwImageSize,
                          ULONG dwSdramTest, ULONG dwDspType);
// Frees the Rx and Tx buffers.
void FreeBoardExchangeBuffers(TBoard* lpBoard);
