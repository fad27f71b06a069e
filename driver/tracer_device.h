// The tracer device "\Device\QUILLMX_TRACER": one reader takes the boards' DSP trace
// records (TLogMessageHeader, major 0) from it.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline constexpr ULONG TRACER_RING_SIZE = 128 * 1024;

NTSTATUS dwCreateTracerDevice(TMainExt* lpMainExt);
NTSTATUS dwOpenTracerDevice(TMainExt* lpMainExt);
void CloseTracerDevice(TMainExt* lpMainExt);
// READ: whole records at once when the ring holds the requested length or the IRP may not
// pend; else the read pends.
NTSTATUS dwTracerDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
