// Power of the board devices: the power IRPs of the function devices and the device state
// that board open and close set.
#pragma once

#include <wdm.h>

#include "driver_state.h"

struct TPnpExt;

DRIVER_DISPATCH dwDispatchPower;

// Tells the power manager the device state of the started record with that PnP index and
// records it; nothing for another index. Board open sets D0, close D3. The caller holds
// the board-table mutex.
void SetPnpDevicePowerState(TMainExt* lpMainExt, ULONG dwPnpIndex, DEVICE_POWER_STATE State);
// The same for one record (START powers its board up).
void SetPnpRecordPowerState(TPnpExt* lpPnp, DEVICE_POWER_STATE State);

// Low power is allowed only while no board slot at all is open. The caller holds the
// board-table mutex.
BOOLEAN blPowerDownAllowed(TMainExt* lpMainExt);
