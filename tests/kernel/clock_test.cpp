// The virtual clock behind the performance counter, delays, timed waits and timers.
#include <chrono>
#include <vector>

#include "harness.h"

namespace tk {
namespace {

// Each test here starts from KernelTest's setup, so the clock is virtual and DPCs run only when
// the test drains them.
class ClockTest : public KernelTest {};

// The driver's busy wait: spins on the performance counter until the elapsed
// microseconds reach the goal.
void BusyWaitMs(ULONG milliseconds) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start = KeQueryPerformanceCounter(&frequency);
  // Nothing in the loop advances time except the counter queries themselves, so on the virtual
  // clock each query has to move the time on or the loop would never end.
  for (;;) {
    LARGE_INTEGER now = KeQueryPerformanceCounter(nullptr);
    // Ticks are scaled to microseconds before the division to keep the precision. At 10 MHz, for
    // example, 12 s is 120,000,000 ticks, and the product 1.2e14 still fits in 64 bits.
    if ((now.QuadPart - start.QuadPart) * 1'000'000 / frequency.QuadPart >= LONGLONG{milliseconds} * 1000) return;
  }
}

TEST_F(ClockTest, TwelveSecondBusyWaitTakesNoRealTimeAndRunsTheTimersDueInOrder) {
  std::vector<int> fired;
  // The 5 s callback is scheduled before the 1 s one, so the expected {1, 5} proves due order and
  // not insertion order.
  qk::ClockSchedule(5'000'000'000, [&] { fired.push_back(5); });
  qk::ClockSchedule(1'000'000'000, [&] { fired.push_back(1); });
  uint64_t late = qk::ClockSchedule(20'000'000'000, [&] { fired.push_back(20); });
  int64_t before = qk::ClockNowNs();
  auto realStart = std::chrono::steady_clock::now();
  BusyWaitMs(12'000);
  auto real = std::chrono::steady_clock::now() - realStart;
  EXPECT_GE(qk::ClockNowNs() - before, 12'000'000'000);
  // Together with the lower bound this allows the clock to overshoot the 12 s goal by less than 1
  // ms.
  EXPECT_LT(qk::ClockNowNs() - before, 12'001'000'000);
  EXPECT_LT(real, std::chrono::seconds(5)) << "virtual seconds, not real ones";
  EXPECT_EQ(fired, (std::vector<int>{1, 5}));
  // The 20 s callback is still scheduled and refers to the local vector, so it has to go before
  // the test returns.
  qk::ClockCancel(late);
}

TEST_F(ClockTest, DelaysAndTimedWaitsMoveTheVirtualClockToTheirDeadline) {
  int64_t start = qk::ClockNowNs();
  LARGE_INTEGER interval;
  interval.QuadPart = -20'000'000;  // 2 s
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
  EXPECT_EQ(qk::ClockNowNs() - start, 2'000'000'000);

  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  // Negative values are relative times in 100 ns units: 10,000,000 of them make 1 s. Nobody sets
  // the event, so this wait runs to its full deadline.
  interval.QuadPart = -10'000'000;
  start = qk::ClockNowNs();
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &interval), STATUS_TIMEOUT);
  EXPECT_EQ(qk::ClockNowNs() - start, 1'000'000'000);

  // Falls 300 ms into the next wait, well before its 1 s timeout, so the clock must stop there.
  qk::ClockSchedule(300'000'000, [&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
  start = qk::ClockNowNs();
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &interval), STATUS_SUCCESS);
  EXPECT_EQ(qk::ClockNowNs() - start, 300'000'000) << "the wait ends when the event is set";
  EXPECT_EQ(KeReadStateEvent(&event), 0) << "a synchronization event resets on the wait it satisfies";

  LARGE_INTEGER zero;
  // A zero timeout only polls. The previous wait consumed the signal, so the poll finds the event
  // reset.
  zero.QuadPart = 0;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
}

VOID CountDpc(PKDPC, PVOID context, PVOID, PVOID) { ++*static_cast<int*>(context); }

TEST_F(ClockTest, TimersSignalAndQueueTheirDpcWhenTheClockPassesThem) {
  KTIMER timer;
  KDPC dpc;
  int runs = 0;
  KeInitializeTimer(&timer);
  KeInitializeDpc(&dpc, CountDpc, &runs);
  LARGE_INTEGER due;
  due.QuadPart = -500'000;  // 50 ms
  // FALSE means the timer was not already queued. The due time is in 100 ns units, but the period
  // of 10 is in milliseconds.
  EXPECT_FALSE(KeSetTimerEx(&timer, due, 10, &dpc));
  qk::ClockAdvance(40'000'000);
  EXPECT_FALSE(KeReadStateTimer(&timer));
  // 40 ms plus 10 ms lands exactly on the 50 ms due time, which already counts as expired.
  qk::ClockAdvance(10'000'000);
  EXPECT_TRUE(KeReadStateTimer(&timer));
  EXPECT_EQ(qk::DpcDrain(), 1u);
  // The timer expires at 60, 70 and 80 ms, but one KDPC can be queued only once, so a single run
  // is added.
  qk::ClockAdvance(30'000'000);
  EXPECT_EQ(qk::DpcDrain(), 1u) << "periodic every 10 ms; queued DPCs coalesce";
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(KeCancelTimer(&timer));
  qk::ClockAdvance(100'000'000);
  EXPECT_EQ(qk::DpcDrain(), 0u);
}

TEST_F(ClockTest, TimeSourcesAgree) {
  LARGE_INTEGER system1, system2, ticks;
  KeQuerySystemTime(&system1);
  qk::ClockAdvance(156'250'000);
  KeQuerySystemTime(&system2);
  // 156,250,000 ns divided by 100 gives 1,562,500 system time units.
  EXPECT_EQ(system2.QuadPart - system1.QuadPart, 1'562'500);
  EXPECT_GT(system1.QuadPart, 130'000'000'000'000'000LL) << "100 ns units since 1601, after 2012";
  KeQueryTickCount(&ticks);
  EXPECT_EQ(ticks.QuadPart, qk::ClockNowNs() / 100 / KeQueryTimeIncrement());
}

TEST_F(ClockTest, LocksSetTheIrqlTheirHoldersRunAt) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old;
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KLOCK_QUEUE_HANDLE handle;
  KSPIN_LOCK inner;
  KeInitializeSpinLock(&inner);
  // The DpcLevel pair leaves the IRQL alone, so it needs a caller already at DISPATCH_LEVEL, which
  // the outer lock provides.
  KeAcquireInStackQueuedSpinLockAtDpcLevel(&inner, &handle);
  KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  ExAcquireFastMutex(&mutex);
  EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
  EXPECT_FALSE(ExTryToAcquireFastMutex(&mutex)) << "fast mutexes are not recursive";
  // Drops whatever the refused attempt reported, because TearDown turns leftover reports into
  // failures.
  ClearReports();
  ExReleaseFastMutex(&mutex);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

}  // namespace
}  // namespace tk
