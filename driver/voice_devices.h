// The lines' voice devices: board open creates them and board close deletes them; the DPC
// wakes their pending reads and writes. The voice device family fills these in; until it
// is part of the driver a board has no voice devices.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// One voice device per line of the open board in the slot.
NTSTATUS dwCreateLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot);
// Deletes every line's voice device (PASSIVE_LEVEL).
void DeleteLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot);
// Completes the line's pending voice-device read (with the test: only once the record ring
// holds what the read asked for) or write (with the test: only once the play ring has
// drained to the write's threshold). Caller holds the board's spin lock.
void WakeVoiceDeviceReader(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest);
void WakeVoiceDeviceWriter(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest);
