// The raw E1 channel as board close and the DPC reach it. The raw channel family fills
// these in; until then no board has a raw device and its rings stay empty.
#pragma once

#include "driver_state.h"

// Board close: the raw device and its rings go (PASSIVE_LEVEL).
void DeleteE1RawDevice(TMainExt* lpMainExt, ULONG dwSlot);
// After a good pass: completes the raw device's pending read when data waits (board's spin
// lock held).
void CompleteE1RawPendingRead(TMainExt* lpMainExt, ULONG dwSlot);
