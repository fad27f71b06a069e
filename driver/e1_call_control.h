// E1 call control as the DPC reaches it: the class-10 packets of a board. The E1 call
// control family fills this in; until then a packet is copied to the monitor log.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// One class-10 packet (header and payload, dwBytes in all), under the board's spin lock; a
// failure ends the board's pass.
NTSTATUS dwDispatchE1Packet(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes);
