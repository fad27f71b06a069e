// A byte ring that writes fill and reads drain, with at most one read pending until
// data comes. The driver's handlers hold it in their device extension.
#pragma once

#include <wdm.h>

constexpr size_t kTdRingSize = 4096;

struct TdRing {
  KSPIN_LOCK lock;
  PIRP pendingRead;
  size_t fill;
  UCHAR data[kTdRingSize];
};

// Both with the lock held: move up to `length` bytes out of the ring, or into what room it has.
size_t TdRingTake(TdRing* ring, PVOID buffer, size_t length);
size_t TdRingPut(TdRing* ring, const VOID* buffer, size_t length);

// Serves a read: from the ring at once when it holds data or the caller cannot wait,
// else pends it with `cancel` as its cancel routine (a second waiting read is refused busy).
NTSTATUS TdRingRead(TdRing* ring, PIRP irp, PDRIVER_CANCEL cancel);

// The body of the cancel routine given to TdRingRead, after it released the cancel lock.
void TdRingCancel(TdRing* ring, PIRP irp);
