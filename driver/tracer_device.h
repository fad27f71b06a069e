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
// Stores one DSP trace packet (header and data, dwBytes below TRACER_MAX_PACKET) of the
// board as a trace record while the tracer is open; a record the ring cannot take is lost
// and logged. Completes the pending read once the ring holds what it asked for. Up to
// DISPATCH_LEVEL.
inline constexpr ULONG TRACER_MAX_PACKET = 1024;
void WriteTracerRecord(TMainExt* lpMainExt, ULONG dwBoard, const UCHAR* lpbPacket, ULONG dwBytes);
// Completes the pending read with the records that wait (the DPC's service, board open).
void FlushTracer(TMainExt* lpMainExt);
