// Thread-local IRQL and the bracket around calls into driver routines.
#include <cstdio>

#include "kernel.h"

namespace qk {

// Tracks IRQL per thread along with the driver and routine being run. Raising and lowering check
// the direction of the change and then go through IrqlSet, which may run deferred interrupts.
// DriverCall saves the outer driver and routine and restores them on exit, so nested driver calls
// unwind in order. The state's address is stable for the thread's life, which lets SelfToken use
// it as an owner token.
ThreadState& Self() {
  thread_local ThreadState state;
  return state;
}

void IrqlSet(KIRQL irql) {
  ThreadState& self = Self();
  KIRQL old = self.irql;
  self.irql = irql;
  // Runs after the new level is stored, so the deferred interrupts see the lowered IRQL.
  if (irql < old && !self.deferredVectors.empty()) InterruptRunDeferred(irql);
}

DriverCall::DriverCall(PDRIVER_OBJECT driver, const char* routine) : DriverCall(driver, routine, Self().irql) {}

DriverCall::DriverCall(PDRIVER_OBJECT driver, const char* routine, KIRQL returnIrql)
    : savedDriver_(Self().driver), savedRoutine_(Self().routine), irql_(returnIrql) {
  Self().driver = driver;
  Self().routine = routine;
}

DriverCall::~DriverCall() {
  ThreadState& self = Self();
  if (self.irql != irql_) {
    char detail[96];
    snprintf(detail, sizeof detail, "entered at IRQL %u, returned at IRQL %u", irql_, self.irql);
    VerifierReportViolation(VerifierCheck::IrqlNotRestored, self.routine ? self.routine : "driver routine", nullptr,
                            detail);
    // Corrects the level so the caller continues as if the routine had behaved. It comes before
    // the driver is restored, so interrupts this releases run with the called driver still
    // recorded.
    IrqlSet(irql_);
  }
  self.driver = savedDriver_;
  self.routine = savedRoutine_;
}

// Reports without changing the IRQL; the caller decides whether to refuse or go on. The limit
// itself is allowed.
bool VerifierIrqlAbove(KIRQL maxIrql, const char* routine, const void* caller) {
  KIRQL irql = Self().irql;
  if (irql <= maxIrql) return false;
  char detail[64];
  snprintf(detail, sizeof detail, "called at IRQL %u, allowed up to %u", irql, maxIrql);
  VerifierReportViolation(VerifierCheck::CallAboveIrql, routine, caller, detail);
  return true;
}

bool VerifierIrqlBelowFastMutex(KIRQL newIrql, const char* routine, const void* caller) {
  const ThreadState& self = Self();
  if (newIrql >= APC_LEVEL || self.fastMutexesHeld == 0) return false;
  char detail[80];
  snprintf(detail, sizeof detail, "lower to IRQL %u with %u fast mutex(es) held", newIrql, self.fastMutexesHeld);
  VerifierReportViolation(VerifierCheck::IrqlBelowFastMutex, routine, caller, detail);
  return true;
}

}  // namespace qk

using namespace qk;

extern "C" {

KIRQL KeGetCurrentIrql(void) { return Self().irql; }

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  KIRQL current = Self().irql;
  if (NewIrql < current) {
    char detail[64];
    snprintf(detail, sizeof detail, "raise from IRQL %u to %u", current, NewIrql);
    VerifierReportViolation(VerifierCheck::IrqlBadChange, "KeRaiseIrql", QK_CALLER, detail);
    *OldIrql = current;
    return;
  }
  *OldIrql = current;
  IrqlSet(NewIrql);
}

VOID KeLowerIrql(KIRQL NewIrql) {
  KIRQL current = Self().irql;
  if (NewIrql > current) {
    char detail[64];
    snprintf(detail, sizeof detail, "lower from IRQL %u to %u", current, NewIrql);
    VerifierReportViolation(VerifierCheck::IrqlBadChange, "KeLowerIrql", QK_CALLER, detail);
    return;
  }
  if (VerifierIrqlBelowFastMutex(NewIrql, "KeLowerIrql", QK_CALLER)) return;
  IrqlSet(NewIrql);
}

KIRQL KeRaiseIrqlToDpcLevel(void) {
  KIRQL old = Self().irql;
  if (old > DISPATCH_LEVEL) {
    VerifierReportViolation(VerifierCheck::IrqlBadChange, "KeRaiseIrqlToDpcLevel", QK_CALLER,
                            "called above DISPATCH_LEVEL");
    // Returning the unchanged level makes a matching KeLowerIrql harmless.
    return old;
  }
  IrqlSet(DISPATCH_LEVEL);
  return old;
}

VOID QkPagedCodeCheck(const char* routine) {
  KIRQL irql = Self().irql;
  if (irql <= APC_LEVEL) return;
  char detail[96];
  snprintf(detail, sizeof detail, "pageable code in %s at IRQL %u", routine, irql);
  VerifierReportViolation(VerifierCheck::PageableAboveIrql, "PAGED_CODE", QK_CALLER, detail);
}

}  // extern "C"
