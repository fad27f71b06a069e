// The monitor device "\Device\QUILLMX_MONITOR": one reader takes the driver log from it.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ring_device.h"

inline constexpr ULONG MONITOR_RING_SIZE = 64 * 1024;

// Load: the device (exclusive, buffered I/O) and its DOS link; absent on failure.
NTSTATUS dwCreateMonitorDevice(TMainExt* lpMainExt);
// CREATE: allocates the ring and logs the driver's inventory.
NTSTATUS dwOpenMonitorDevice(TMainExt* lpMainExt);
// CLOSE: cancels the pending read, marks the device closed, frees the ring.
void CloseMonitorDevice(TMainExt* lpMainExt);
// READ: whole records at once, or pends while the ring is empty (deferred completion only).
NTSTATUS dwMonitorDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);

// True while the monitor is open (read without its lock: a hint for skipping work).
BOOLEAN blIsMonitorOpen(const TMainExt* lpMainExt);
// Appends a built record (caller holds the monitor spin lock); lpIrpToComplete receives a
// read that the caller completes after releasing the lock.
BOOLEAN blAppendMonitorRecord(TRingDeviceContext* lpContext, const UCHAR* lpbRecord, ULONG dwLength,
                              BOOLEAN blText, PIRP* lpIrpToComplete);
// Fills the pending read with the records that wait and takes it out (caller holds the
// monitor spin lock); null when no read is pending or a cancel owns it.
PIRP lpCompleteMonitorRead(TRingDeviceContext* lpContext);
