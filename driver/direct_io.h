// Direct I/O for board diagnostics: a board opened without loading its DSP (slot state 1),
// or a running board marked for direct I/O as well (state 3), and raw access to the ports
// and memory frames of a state-1 board with the board's interrupt off around each access.
//
// The host-access library's direct calls check nothing; every request here bounds the
// whole access inside the chosen frame before it calls them.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// IOCTL_DIRECT_OPEN_BOARD {base, DSP type}: the board whose PnP record has the base as one
// of its port or memory frame addresses. A running board gets state 3 and its handle; a
// board already open for direct I/O only 0x80000011; else a free slot with the board's
// resources and host-access channel, state 1. Base 0 or no such record 0xC000000D, a
// record stopped or about to stop 0xC0000055, no free slot 0xC00000A3.
NTSTATUS dwIoctlDirectOpenBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_DIRECT_CLOSE_BOARD {handle}: state 3 becomes 2 (the board runs on with its
// channel); state 1 frees the slot (CloseBoard). A board not open for direct I/O:
// 0xC00000AF.
NTSTATUS dwIoctlDirectCloseBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_DEVICE_TEST: buffers of DEVICE_TEST_BUFFER_SIZE, the first word a board handle
// whose lock and spin lock are taken and released; the buffer comes back as it went.
NTSTATUS dwIoctlDeviceTest(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// The most bytes one port or fixed-address access moves through its one address (64 KB):
// the access runs under the board's spin lock.
inline constexpr ULONG DIRECT_MAX_REPEATED_BYTES = 0x10000;

// The access requests (TDirectIoRequest in, TDirectIoResult out).
NTSTATUS dwIoctlDirectWritePort(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlDirectReadPort(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlDirectComparePort(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlDirectWriteMemory(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlDirectReadMemory(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlDirectCompareMemory(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// A state-1 slot leaves direct I/O (caller holds the board-table mutex and the board's
// fast mutex): hidden under its spin lock, free, its device powered down. The caller
// closes the host-access channel.
void LeaveDirectIo(TMainExt* lpMainExt, ULONG dwSlot);
// A state-3 board that has just really closed stays open for direct I/O: the slot is
// cleared of the running board, its frames are mapped and its channel opened again
// (dwChannelOption: the option the running board had), state 1, handle written. When that
// fails the slot stays free. Same locks as above.
void ResumeDirectIo(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwChannelOption);
