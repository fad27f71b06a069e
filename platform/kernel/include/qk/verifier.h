// The driver verifier, always on. Each violation builds a report naming the check and
// the routine and hands it to the handler: by default it is printed and the process
// aborts; tests install a handler that records it. After a reported violation the
// kernel goes on the safe way (the bad free is ignored, the bad wait does not block).
#pragma once

#include <functional>
#include <string>

namespace qk {

enum class VerifierCheck {
  WaitAboveIrql,              // a wait or delay that can block, above APC_LEVEL
  PageableAboveIrql,          // pageable code or paged pool above APC_LEVEL
  CallAboveIrql,              // a routine called above the highest IRQL it allows
  FastMutexAboveApc,          // fast mutex acquired above APC_LEVEL
  FastMutexRecursive,         // fast mutex acquired again by its owner
  FastMutexNotOwner,          // fast mutex released by a thread that does not hold it
  SpinLockAboveDispatch,      // spin lock acquired above DISPATCH_LEVEL
  SpinLockBelowDispatch,      // an ...AtDpcLevel form used below DISPATCH_LEVEL
  SpinLockRecursive,          // spin lock acquired again by its owner
  SpinLockNotHeld,            // spin lock released twice or released by a thread that does not hold it
  SpinLockWrongIrql,          // spin lock released at an IRQL other than DISPATCH_LEVEL
  IrqlBadChange,              // KeRaiseIrql to a lower IRQL or KeLowerIrql to a higher one
  IrqlNotRestored,            // a driver routine returned at another IRQL than it was called at
  IrqlBelowFastMutex,         // IRQL lowered below APC_LEVEL while the thread holds a fast mutex
  IrpCompletedTwice,          // IoCompleteRequest on an IRP already completed
  IrpCancelRoutineSet,        // IoCompleteRequest with the cancel routine still set
  PendingNotMarked,           // STATUS_PENDING returned without IoMarkIrpPending
  IrpNoStackLocation,         // IoCallDriver with no stack location left
  PoolDoubleFree,             // pool freed twice
  PoolForeignFree,            // free of an address the pool did not hand out
  PoolTagMismatch,            // ExFreePoolWithTag with another tag than the allocation's
  PoolLeak,                   // pool still allocated at driver unload
  MdlLeak,                    // MDLs still allocated at driver unload
  DeviceLeak,                 // device objects left at driver unload
  IoSpaceFault,               // register access or unmap outside the MmMapIoSpace ranges
  ContiguousForeignFree,      // MmFreeContiguousMemory of an address it did not hand out
  MdlMisuse,                  // unlocking pages not locked, freeing a locked MDL, mapping unlocked pages
  InterruptStorm,             // an ISR claims the line every time but never clears it
  PowerIrpNotStarted,         // a power IRP finished without PoStartNextPowerIrp
};

const char* VerifierCheckName(VerifierCheck check);

struct VerifierReport {
  VerifierCheck check;
  std::string routine;  // the kernel routine called wrongly
  std::string caller;   // the driver routine running (dispatch, DPC, ISR...) and the calling address
  std::string detail;
  std::string Text() const;
};

using VerifierHandler = std::function<void(const VerifierReport&)>;
// Installs a handler (an empty one restores the default) and returns the previous one.
VerifierHandler VerifierSetHandler(VerifierHandler handler);

}  // namespace qk
