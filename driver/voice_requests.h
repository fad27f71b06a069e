// The voice-data requests of the main device.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// {handle, line, mode}: stored as the line's requested record mode, and started at once on a
// line in a call (FXOM lines: mode 128 turns the oscilloscope view on, 0 off again).
NTSTATUS dwIoctlSetRecordMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, line}: recorded bytes, as many as the output takes (none while the line's voice
// device is open).
NTSTATUS dwIoctlGetVoiceData(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, line, mode, pointer, size} in the caller's layout; the data are locked and read
// from the caller's memory.
NTSTATUS dwIoctlPutVoiceData(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, line, mode, size} and the size's bytes of data (size = input length - 16).
NTSTATUS dwIoctlPutVoiceDataEx(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, line, mode, count}: mode 2 cancels the voice device's waiting write; other modes
// (count 1..4) are kept: non-zero makes the play pump wait for data instead of stopping.
NTSTATUS dwIoctlSetVoiceStream(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
