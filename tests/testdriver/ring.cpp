#include "ring.h"

#include "testdriver.h"

size_t TdRingTake(TdRing* ring, PVOID buffer, size_t length) {
  size_t n = length < ring->fill ? length : ring->fill;
  RtlCopyMemory(buffer, ring->data, n);
  RtlMoveMemory(ring->data, ring->data + n, ring->fill - n);
  ring->fill -= n;
  return n;
}

size_t TdRingPut(TdRing* ring, const VOID* buffer, size_t length) {
  size_t room = kTdRingSize - ring->fill;
  size_t n = length < room ? length : room;
  RtlCopyMemory(ring->data + ring->fill, buffer, n);
  ring->fill += n;
  return n;
}

NTSTATUS TdRingRead(TdRing* ring, PIRP irp, PDRIVER_CANCEL cancel) {
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ring->lock, &handle);
  if (ring->fill || !(irp->Flags & IRP_DEFER_IO_COMPLETION)) {
    size_t n = TdRingTake(ring, irp->AssociatedIrp.SystemBuffer, length);
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_SUCCESS, n);
  }
  if (ring->pendingRead) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_DEVICE_BUSY, 0);
  }
  IoSetCancelRoutine(irp, cancel);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
    KeReleaseInStackQueuedSpinLock(&handle);
    return TdComplete(irp, STATUS_CANCELLED, 0);
  }
  IoMarkIrpPending(irp);
  ring->pendingRead = irp;
  KeReleaseInStackQueuedSpinLock(&handle);
  return STATUS_PENDING;
}

void TdRingCancel(TdRing* ring, PIRP irp) {
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&ring->lock, &handle);
  if (ring->pendingRead == irp) ring->pendingRead = nullptr;
  KeReleaseInStackQueuedSpinLock(&handle);
  TdComplete(irp, STATUS_CANCELLED, 0);
}
