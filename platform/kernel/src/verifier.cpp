// Verifier reports and their handler.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kernel.h"

namespace qk {
namespace {

// Turns a broken driver rule into a readable report and hands it to an installed handler or,
// without one, prints it to stderr and aborts. VerifierReportViolation collects the rule, the
// routine, what the current thread's state says about the running driver, and the call address;
// VerifierReport::Text lays these out using the names from VerifierCheckName. The process has one
// handler slot, guarded by one mutex, and both the swap and the read take that lock first.
std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

// Gives out a reference to the shared slot itself, so HandlerMutex must be held while it is used.
// The slot starts empty, which selects the print-and-abort path.
VerifierHandler& Handler() {
  static VerifierHandler handler;
  return handler;
}

// Null gives an empty string, which the caller reads as no address to show. With a symbol at
// 0x1000, address 0x1010 becomes the symbol's name plus "+0x10"; where dladdr finds no symbol
// name, the raw pointer is printed.
std::string DescribeAddress(const void* address) {
  if (!address) return {};
  Dl_info info{};
  char text[256];
  if (dladdr(address, &info) && info.dli_sname) {
    snprintf(text, sizeof text, "%s+0x%zx", info.dli_sname,
             static_cast<size_t>(static_cast<const char*>(address) - static_cast<const char*>(info.dli_saddr)));
  } else {
    snprintf(text, sizeof text, "%p", address);
  }
  return text;
}

}  // namespace

const char* VerifierCheckName(VerifierCheck check) {
  switch (check) {
    case VerifierCheck::WaitAboveIrql: return "wait above APC_LEVEL";
    case VerifierCheck::PageableAboveIrql: return "pageable code above APC_LEVEL";
    case VerifierCheck::CallAboveIrql: return "call above the routine's IRQL";
    case VerifierCheck::FastMutexAboveApc: return "fast mutex acquired above APC_LEVEL";
    case VerifierCheck::FastMutexRecursive: return "fast mutex acquired recursively";
    case VerifierCheck::FastMutexNotOwner: return "fast mutex released by a non-owner";
    case VerifierCheck::SpinLockAboveDispatch: return "spin lock acquired above DISPATCH_LEVEL";
    case VerifierCheck::SpinLockBelowDispatch: return "spin lock DPC-level form below DISPATCH_LEVEL";
    case VerifierCheck::SpinLockRecursive: return "spin lock acquired recursively";
    case VerifierCheck::SpinLockNotHeld: return "spin lock released while not held";
    case VerifierCheck::SpinLockWrongIrql: return "spin lock released at the wrong IRQL";
    case VerifierCheck::IrqlBadChange: return "IRQL raised to a lower or lowered to a higher level";
    case VerifierCheck::IrqlNotRestored: return "IRQL not restored by a driver routine";
    case VerifierCheck::IrqlBelowFastMutex: return "IRQL lowered below a held fast mutex's APC_LEVEL";
    case VerifierCheck::IrpCompletedTwice: return "IRP completed twice";
    case VerifierCheck::IrpCancelRoutineSet: return "IRP completed with its cancel routine set";
    case VerifierCheck::PendingNotMarked: return "STATUS_PENDING returned without IoMarkIrpPending";
    case VerifierCheck::IrpNoStackLocation: return "IRP has no stack location left";
    case VerifierCheck::PoolDoubleFree: return "pool freed twice";
    case VerifierCheck::PoolForeignFree: return "free of an address not allocated from pool";
    case VerifierCheck::PoolTagMismatch: return "pool freed with the wrong tag";
    case VerifierCheck::PoolLeak: return "pool still allocated at driver unload";
    case VerifierCheck::MdlLeak: return "MDLs still allocated at driver unload";
    case VerifierCheck::DeviceLeak: return "device objects left at driver unload";
    case VerifierCheck::IoSpaceFault: return "access outside mapped I/O space";
    case VerifierCheck::ContiguousForeignFree: return "free of an address not from contiguous memory";
    case VerifierCheck::MdlMisuse: return "MDL misuse";
    case VerifierCheck::InterruptStorm: return "interrupt storm";
    case VerifierCheck::PowerIrpNotStarted: return "power IRP finished without PoStartNextPowerIrp";
  }
  return "unknown check";
}

// Empty caller and detail lines are left out. The text has no final newline; whoever prints it
// adds one.
std::string VerifierReport::Text() const {
  std::string text = "*** Driver verifier: ";
  text += VerifierCheckName(check);
  text += "\n    routine: " + routine;
  if (!caller.empty()) text += "\n    caller:  " + caller;
  if (!detail.empty()) text += "\n    detail:  " + detail;
  return text;
}

// Returns the replaced handler so that the caller can put it back later. Setting an empty handler
// brings back the abort path.
VerifierHandler VerifierSetHandler(VerifierHandler handler) {
  std::lock_guard lock(HandlerMutex());
  VerifierHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

// routine must not be null, because a string is built from it. The call returns if a handler is
// set and returns itself, so code after a report must cope with going on.
void VerifierReportViolation(VerifierCheck check, const char* routine, const void* caller, std::string detail) {
  VerifierReport report{check, routine, {}, std::move(detail)};
  ThreadState& self = Self();
  // The caller text grows from up to three parts, each separator added only if something precedes
  // it: routine R, driver D and address S+0x10 give "R of D, at S+0x10", while the address alone
  // gives "S+0x10".
  if (self.routine) report.caller = self.routine;
  if (self.driver && self.driver->DriverName.Buffer) {
    report.caller += report.caller.empty() ? "" : " of ";
    report.caller += ToUtf8(ToU16(&self.driver->DriverName));
  }
  std::string where = DescribeAddress(caller);
  if (!where.empty()) report.caller += (report.caller.empty() ? "" : ", at ") + where;
  // The handler is copied under the lock and called outside it. It may therefore call
  // VerifierSetHandler without deadlocking on the non-recursive mutex, but a replaced handler can
  // still be running after the swap.
  VerifierHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) {
    handler(report);
    return;
  }
  fprintf(stderr, "%s\n", report.Text().c_str());
  fflush(stderr);
  abort();
}

}  // namespace qk
