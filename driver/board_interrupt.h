// The driver's one interrupt: connected through one running board (the owner), whose
// ticks drive the DPC; started and stopped by request and moved to the next running board
// when its owner closes.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// IOCTL_START_INTERRUPT: connected already is success; else through the first running
// board (none: 0xC00000AF; a failed connect: 0x80000011).
NTSTATUS dwIoctlStartInterrupt(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_STOP_INTERRUPT: while connected, stops it unless a process is attached to the owner
// board (no owner: 0xC0000008). Success otherwise.
NTSTATUS dwIoctlStopInterrupt(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Disconnects an interrupt the locked steps took from the driver (PASSIVE_LEVEL, lifetime
// lock held, no fast mutex).
void DisconnectRetiredInterrupt(TMainExt* lpMainExt);
// The owner board's slot; QUILLMX_MAX_BOARDS when none.
ULONG dwGetInterruptOwnerSlot(const TMainExt* lpMainExt);
TBoard* lpGetInterruptOwnerBoard(TMainExt* lpMainExt);
// The first slot whose board runs (state 2 or 3): only such a board ticks.
ULONG dwGetFirstRunningSlot(const TMainExt* lpMainExt);

// Board close and shutdown (board-table mutex held): when the board in the slot owns the
// connected interrupt, the DPC is stopped, the board's PCI interrupt turned off and the
// interrupt taken from the driver, to be disconnected when the lifetime lock is released.
// 1 when it released the interrupt, else 0.
ULONG dwReleaseInterruptOwner(TMainExt* lpMainExt, ULONG dwSlot);
// After the owner closed (lifetime lock held, no fast mutex): connects through the first
// running board. A failure sets the device error state 0xFF05, dwDebug 3010 and dwPack the
// old IRQ, and posts a board failure to the board tried.
void HandOverInterrupt(TMainExt* lpMainExt);

// The ISR: claims the owner board's PCI interrupt, counts the tick and queues the DPC. An
// interrupt that will not clear is turned off and left to the DPC to report.
KSERVICE_ROUTINE blInterruptService;
