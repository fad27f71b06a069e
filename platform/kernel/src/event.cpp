// Dispatcher objects (events, semaphores, timers) and waits on the one clock.
// Waits with a timeout in virtual time advance the clock through the timers due before
// the deadline and return as soon as the object is signalled; untimed waits block.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel.h"
#include "qk/clock.h"

namespace qk {
namespace {

// Stored in the same Header.Type byte as the EVENT_TYPE values. Satisfy picks the object's
// behaviour from that byte alone, so the values must stay distinct.
constexpr UCHAR kSemaphoreType = 5;
constexpr UCHAR kNotificationTimerType = 8;
constexpr UCHAR kSynchronizationTimerType = 9;

// One mutex guards the signal state of all dispatcher objects, which lets a wait on several
// objects test and consume them in one atomic step.
std::mutex& DispatcherMutex() {
  static std::mutex m;
  return m;
}
// Shared by all objects too: each change wakes all the blocked threads, and each one tests its own
// objects again.
std::condition_variable& DispatcherChanged() {
  static std::condition_variable cv;
  return cv;
}

DISPATCHER_HEADER* HeaderOf(PVOID object) { return static_cast<DISPATCHER_HEADER*>(object); }

bool IsSignalled(PVOID object) { return HeaderOf(object)->SignalState > 0; }

// Consumes the signal of a satisfied wait (auto-reset objects); the mutex is held.
void Satisfy(PVOID object) {
  // Notification events and notification timers match neither branch and stay signalled, releasing
  // every waiter until they are reset.
  DISPATCHER_HEADER* h = HeaderOf(object);
  if (h->Type == SynchronizationEvent || h->Type == kSynchronizationTimerType) h->SignalState = 0;
  else if (h->Type == kSemaphoreType) h->SignalState--;
}

// Tries to satisfy the wait; the mutex is held. Returns the index satisfied or -1.
int TrySatisfy(ULONG count, PVOID objects[], WAIT_TYPE type) {
  if (type == WaitAny) {
    // The lowest signalled index wins and only that object is consumed. With objects 1 and 2
    // signalled, the result is 1 and object 2 keeps its signal.
    for (ULONG i = 0; i < count; ++i) {
      if (IsSignalled(objects[i])) {
        Satisfy(objects[i]);
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  // WaitAll checks everything before consuming anything, so a failed attempt leaves the objects
  // untouched. Success is reported as index 0.
  for (ULONG i = 0; i < count; ++i)
    if (!IsSignalled(objects[i])) return -1;
  for (ULONG i = 0; i < count; ++i) Satisfy(objects[i]);
  return 0;
}

void SignalChanged() { DispatcherChanged().notify_all(); }

// Common path of the single and multiple waits. A null timeout blocks without limit, zero only
// polls, and other values become a deadline on the clock.
NTSTATUS Wait(ULONG count, PVOID objects[], WAIT_TYPE type, PLARGE_INTEGER timeout, const char* routine,
              const void* caller) {
  bool poll = timeout && timeout->QuadPart == 0;
  if (!poll && Self().irql > APC_LEVEL) {
    char detail[64];
    snprintf(detail, sizeof detail, "blocking wait at IRQL %u", Self().irql);
    VerifierReportViolation(VerifierCheck::WaitAboveIrql, routine, caller, detail);
    // After the report the call goes on as a poll, so a thread at raised IRQL does not block.
    poll = true;
  }
  int index = -1;
  std::unique_lock lock(DispatcherMutex());
  // The objects are tried before any timeout is considered, so a zero timeout still succeeds, and
  // consumes the signal, if they are ready.
  if ((index = TrySatisfy(count, objects, type)) >= 0 || poll)
    return index >= 0 ? STATUS_WAIT_0 + index : STATUS_TIMEOUT;
  if (!timeout) {
    // The predicate consumes the signal under the mutex. When an auto-reset event wakes several
    // threads, one takes it and the others go back to sleep.
    DispatcherChanged().wait(lock, [&] { return (index = TrySatisfy(count, objects, type)) >= 0; });
    return STATUS_WAIT_0 + index;
  }
  int64_t deadline = ClockDeadlineFromInterval(timeout->QuadPart);
  if (ClockIsVirtual()) {
    // Must be released first: the predicate below locks it again, and so does TimerFire for timers
    // that come due while the clock advances.
    lock.unlock();
    bool done = ClockAdvanceUntil(deadline, [&] {
      std::lock_guard inner(DispatcherMutex());
      return (index = TrySatisfy(count, objects, type)) >= 0;
    });
    return done ? STATUS_WAIT_0 + index : STATUS_TIMEOUT;
  }
  while ((index = TrySatisfy(count, objects, type)) < 0) {
    // Recomputed on each pass, since a wakeup may concern another object. With 10 ms allowed and a
    // wakeup after 4 ms, the next sleep is at most 6 ms.
    int64_t left = deadline - ClockNowNs();
    if (left <= 0) return STATUS_TIMEOUT;
    DispatcherChanged().wait_for(lock, std::chrono::nanoseconds(left));
  }
  return STATUS_WAIT_0 + index;
}

void TimerFire(PKTIMER timer, const std::shared_ptr<ULONG_PTR>& id);

// Call with DispatcherMutex held. The callback needs the id that ClockSchedule returns only after
// taking the callback, so both share a holder filled in afterwards. TimerFire reads it under the
// same mutex and cannot see it before it is set.
void TimerSchedule(PKTIMER timer, int64_t delayNs) {
  auto holder = std::make_shared<ULONG_PTR>(0);
  ULONG_PTR id = ClockSchedule(delayNs, [timer, holder] { TimerFire(timer, holder); });
  *holder = id;
  timer->TimerId = id;
}

void TimerFire(PKTIMER timer, const std::shared_ptr<ULONG_PTR>& id) {
  PKDPC dpc = nullptr;
  {
    std::lock_guard lock(DispatcherMutex());
    // Ignores a firing that was cancelled or replaced: KeCancelTimer zeroes TimerId, and setting
    // the timer again stores a different id.
    if (*id == 0 || timer->TimerId != *id) return;
    timer->Header.SignalState = 1;
    dpc = timer->Dpc;
    // Period is in milliseconds and the clock in nanoseconds, so 10 becomes 10,000,000. The next
    // interval counts from this firing, and scheduling it stores a new TimerId.
    if (timer->Period > 0) TimerSchedule(timer, static_cast<int64_t>(timer->Period) * 1'000'000);
    else timer->TimerId = 0;
    SignalChanged();
  }
  // Queued after the dispatcher mutex is released, so it is not held while the DPC queue's mutex
  // is taken.
  if (dpc) KeInsertQueueDpc(dpc, nullptr, nullptr);
}

}  // namespace
}  // namespace qk

using namespace qk;

extern "C" {

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  Event->Header.Type = static_cast<UCHAR>(Type);
  Event->Header.Size = sizeof(KEVENT);
  Event->Header.SignalState = State ? 1 : 0;
  InitializeListHead(&Event->Header.WaitListHead);
}

// Setting an event that is already signalled changes nothing: the state is 1, not a count. The
// priority and wait arguments are ignored.
LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
  std::lock_guard lock(DispatcherMutex());
  LONG previous = Event->Header.SignalState;
  Event->Header.SignalState = 1;
  SignalChanged();
  return previous;
}

LONG KeResetEvent(PRKEVENT Event) {
  std::lock_guard lock(DispatcherMutex());
  LONG previous = Event->Header.SignalState;
  Event->Header.SignalState = 0;
  return previous;
}

VOID KeClearEvent(PRKEVENT Event) { KeResetEvent(Event); }

LONG KeReadStateEvent(PRKEVENT Event) {
  std::lock_guard lock(DispatcherMutex());
  return Event->Header.SignalState;
}

VOID KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  Semaphore->Header.Type = kSemaphoreType;
  Semaphore->Header.Size = sizeof(KSEMAPHORE);
  Semaphore->Header.SignalState = Count;
  InitializeListHead(&Semaphore->Header.WaitListHead);
  Semaphore->Limit = Limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
  std::lock_guard lock(DispatcherMutex());
  LONG previous = Semaphore->Header.SignalState;
  // Comparing with Limit - Adjustment avoids overflow in the sum. With limit 5 and count 4,
  // releasing 2 fails the test 4 <= 3 and the count stays 4; the caller still gets the previous
  // count.
  if (Adjustment > 0 && previous <= Semaphore->Limit - Adjustment) Semaphore->Header.SignalState += Adjustment;
  SignalChanged();
  return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore) {
  std::lock_guard lock(DispatcherMutex());
  return Semaphore->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
  PVOID objects[1] = {Object};
  // WaitAny over one object yields index 0, so success is STATUS_WAIT_0.
  return Wait(1, objects, WaitAny, Timeout, "KeWaitForSingleObject", QK_CALLER);
}

NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON, KPROCESSOR_MODE,
                                  BOOLEAN, PLARGE_INTEGER Timeout, PVOID) {
  return Wait(Count, Object, WaitType, Timeout, "KeWaitForMultipleObjects", QK_CALLER);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
  if (Self().irql > APC_LEVEL) {
    char detail[64];
    snprintf(detail, sizeof detail, "delay at IRQL %u", Self().irql);
    VerifierReportViolation(VerifierCheck::WaitAboveIrql, "KeDelayExecutionThread", QK_CALLER, detail);
    // Reports and returns success without delaying at all.
    return STATUS_SUCCESS;
  }
  int64_t deadline = ClockDeadlineFromInterval(Interval->QuadPart);
  if (ClockIsVirtual()) {
    // The predicate is never true, so the clock runs right up to the deadline, with the timers due
    // on the way.
    ClockAdvanceUntil(deadline, [] { return false; });
    return STATUS_SUCCESS;
  }
  int64_t left = deadline - ClockNowNs();
  if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  return STATUS_SUCCESS;
}

VOID KeInitializeTimer(PKTIMER Timer) { KeInitializeTimerEx(Timer, NotificationTimer); }

VOID KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type) {
  Timer->Header.Type = Type == NotificationTimer ? kNotificationTimerType : kSynchronizationTimerType;
  Timer->Header.Size = sizeof(KTIMER);
  Timer->Header.SignalState = 0;
  InitializeListHead(&Timer->Header.WaitListHead);
  Timer->DueTime.QuadPart = 0;
  Timer->TimerId = 0;
  Timer->Dpc = nullptr;
  Timer->Period = 0;
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) { return KeSetTimerEx(Timer, DueTime, 0, Dpc); }

BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc) {
  // Cancelling comes before the lock because KeCancelTimer takes the same non-recursive mutex. Its
  // result tells the caller whether the timer was still pending.
  BOOLEAN wasSet = KeCancelTimer(Timer);
  int64_t delay = ClockDeadlineFromInterval(DueTime.QuadPart) - ClockNowNs();
  std::lock_guard lock(DispatcherMutex());
  // Setting a timer clears an earlier expiry, so waits block until the new due time.
  Timer->Header.SignalState = 0;
  Timer->Dpc = Dpc;
  Timer->Period = Period;
  Timer->DueTime.QuadPart = static_cast<ULONGLONG>(ClockNowNs() + delay);
  TimerSchedule(Timer, delay);
  return wasSet;
}

// Returns TRUE only if the timer was pending; a one-shot that has fired already has TimerId 0. The
// signal state is left as it is.
BOOLEAN KeCancelTimer(PKTIMER Timer) {
  ULONG_PTR id;
  {
    std::lock_guard lock(DispatcherMutex());
    id = Timer->TimerId;
    Timer->TimerId = 0;
  }
  // A callback that has already started finds TimerId cleared once it gets the mutex, and does
  // nothing.
  if (id) ClockCancel(id);
  return id != 0;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer) {
  std::lock_guard lock(DispatcherMutex());
  return Timer->Header.SignalState > 0;
}

}  // extern "C"
