// Cancel: the cancel spin lock, cancel routines and IoCancelIrp.
#include <atomic>

#include "kernel.h"

namespace qk {
namespace {
KSPIN_LOCK gCancelLock = 0;
}  // namespace
}  // namespace qk

using namespace qk;

extern "C" {

VOID IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&gCancelLock, Irql); }

VOID IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&gCancelLock, Irql); }

PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine) {
  return std::atomic_ref<PDRIVER_CANCEL>(const_cast<PDRIVER_CANCEL&>(Irp->CancelRoutine)).exchange(CancelRoutine);
}

BOOLEAN IoCancelIrp(PIRP Irp) {
  VerifierIrqlAbove(DISPATCH_LEVEL, "IoCancelIrp", QK_CALLER);
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  std::atomic_ref<BOOLEAN>(Irp->Cancel).store(TRUE);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // Holding the routine means the driver still owns the IRP: its stack location is stable now.
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(Irp);
  PDEVICE_OBJECT device = Irp->CurrentLocation <= Irp->StackCount ? sp->DeviceObject : nullptr;
  DriverCall call(device ? device->DriverObject : nullptr, "cancel routine", irql);
  Irp->CancelIrql = irql;
  routine(device, Irp);
  return TRUE;
}

}  // extern "C"
