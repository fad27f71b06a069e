// The DPC of the main device: the driver's tick. Each tick it runs one pass over every
// running board under that board's spin lock: the packets the last exchange brought in,
// play pacing, the transmit block, the exchange, the packets it brought, the line
// time-outs. Then the side readers' ticks and the 100-tick service.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Ticks between two services of the monitor and tracer readers.
inline constexpr ULONG DPC_SERVICE_TICKS = 100;

// Every board is visited each tick: a board whose pass fails has its lines marked failed
// (bit 31) and event 256 posted, and does not keep the later boards from their pass. The
// device error state takes the first failed board's status, or 0 when every pass was good.
// A pass decides on its own board's packets only: the error state an earlier tick left
// refuses requests, not the receipts of the next pass.
IO_DPC_ROUTINE DpcForIsr;

// One board's pass (the DPC's, also for tests and benchmarks); its status. A slot that is
// not running is skipped with success. *lpdwErrorState receives what the pass leaves in the
// device error state: a failed pass's status, the board failure a packet of a good pass
// reported, else 0.
NTSTATUS dwRunBoardPass(TMainExt* lpMainExt, ULONG dwSlot, ULONG* lpdwErrorState);
