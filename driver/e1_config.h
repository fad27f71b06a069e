// E1 configuration at board open: the signalling system and the trunks' defaults. The E1
// family fills these in; until then a board with E1 trunks is opened without sending them.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Both run with the board's fast mutex held.
NTSTATUS dwSetE1STS(TMainExt* lpMainExt, ULONG dwSlot);
NTSTATUS dwInitE1ByDefault(TMainExt* lpMainExt, ULONG dwSlot);
