// The one clock: real (steady clock) or virtual (moved by ClockAdvance, sleeps and
// counter reads), with timers that run on the timer thread (real) or on the thread
// that advances the clock past them (virtual).
#include "qk/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "kernel.h"

namespace qk {
namespace {

using Steady = std::chrono::steady_clock;
// Tells time in nanoseconds from the steady clock or from a stored virtual value, and runs timers
// in due order. ClockSchedule files a timer in `timers` and `dueOf`; RunOneDue removes the
// earliest from both and calls it with the mutex released. In real mode the detached timer thread
// drives RunOneDue, in virtual mode the thread advancing the clock does. The kernel routines at
// the end convert to 100 ns units.
constexpr int64_t kUnixEpochIn1601 = 116444736000000000LL;  // 100 ns units

struct Clock {
  std::mutex mutex;
  std::condition_variable timerWake;  // the real-time timer thread
  std::condition_variable runDone;    // ClockCancel waiting for a running timer
  std::atomic<bool> isVirtual{false};
  std::atomic<int64_t> virtualNow{0};
  std::atomic<int64_t> counterQuantum{10'000};
  int64_t realOffset = 0;  // added to the steady clock's reading since `epoch`
  Steady::time_point epoch = Steady::now();
  int64_t bootSystemTime = 0;  // 100 ns since 1601 at ClockNowNs() == 0
  // Keyed by due time, then id, so timers due at the same moment run in the order they were
  // scheduled.
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> timers;
  // Lets ClockCancel rebuild the key in `timers` from an id; both maps must change together.
  std::unordered_map<uint64_t, int64_t> dueOf;
  uint64_t nextId = 1;
  // Zero means no timer is running, which works because ids start at 1.
  uint64_t runningId = 0;
  std::thread::id runningThread;
  bool threadStarted = false;

  int64_t RealNow() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - epoch).count() + realOffset;
  }
};

Clock& TheClock() {
  static Clock* clock = [] {
    auto* c = new Clock;
    auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    c->bootSystemTime = kUnixEpochIn1601 + wall / 100;
    return c;
  }();
  return *clock;
}

// Runs the earliest timer due at or before `limit`; the lock is held on entry and exit.
bool RunOneDue(Clock& c, std::unique_lock<std::mutex>& lock, int64_t limit) {
  if (c.timers.empty() || c.timers.begin()->first.first > limit) return false;
  // Taken out before the lock is dropped, so no other thread can run the same timer.
  auto node = c.timers.extract(c.timers.begin());
  int64_t due = node.key().first;
  uint64_t id = node.key().second;
  c.dueOf.erase(id);
  // Virtual time moves to the due time first, so the callback reads its own due time as now.
  if (c.isVirtual && due > c.virtualNow) c.virtualNow = due;
  c.runningId = id;
  c.runningThread = std::this_thread::get_id();
  // The callback may schedule, cancel or read the clock, which would deadlock if the mutex were
  // still held.
  lock.unlock();
  node.mapped()();
  lock.lock();
  c.runningId = 0;
  c.runDone.notify_all();
  return true;
}

void TimerThread() {
  Clock& c = TheClock();
  std::unique_lock lock(c.mutex);
  for (;;) {
    if (c.isVirtual || c.timers.empty()) {
      c.timerWake.wait(lock);
      continue;
    }
    int64_t now = c.RealNow();
    int64_t due = c.timers.begin()->first.first;
    if (due > now) {
      // A notify ends this wait early; the loop then looks again, as an earlier timer or a mode
      // change may have come in.
      c.timerWake.wait_for(lock, std::chrono::nanoseconds(due - now));
      continue;
    }
    RunOneDue(c, lock, now);
  }
}

}  // namespace

int64_t ClockNowNs() {
  Clock& c = TheClock();
  if (c.isVirtual.load(std::memory_order_acquire)) return c.virtualNow.load(std::memory_order_acquire);
  return c.RealNow();
}

void ClockUseVirtual() {
  Clock& c = TheClock();
  std::lock_guard lock(c.mutex);
  if (c.isVirtual) return;
  // Starting from the real reading keeps time from jumping at the switch.
  c.virtualNow = c.RealNow();
  c.isVirtual = true;
  c.timerWake.notify_all();
}

void ClockUseReal() {
  Clock& c = TheClock();
  std::lock_guard lock(c.mutex);
  if (!c.isVirtual) return;
  int64_t real = c.RealNow();
  // Keeps time from running backwards: with virtual time at 5 s and real at 2 s, the offset grows
  // by 3 s and real time goes on from 5 s.
  if (c.virtualNow > real) c.realOffset += c.virtualNow - real;
  c.isVirtual = false;
  c.timerWake.notify_all();
}

bool ClockIsVirtual() { return TheClock().isVirtual.load(std::memory_order_acquire); }

void ClockAdvance(int64_t ns) {
  Clock& c = TheClock();
  std::unique_lock lock(c.mutex);
  if (!c.isVirtual || ns < 0) return;
  int64_t target = c.virtualNow + ns;
  // Timers that callbacks add at or before the target run in this same loop.
  while (RunOneDue(c, lock, target)) {
  }
  if (c.virtualNow < target) c.virtualNow = target;
}

void ClockSetCounterQuantum(int64_t ns) { TheClock().counterQuantum = ns < 0 ? 0 : ns; }

uint64_t ClockSchedule(int64_t delayNs, std::function<void()> fn) {
  Clock& c = TheClock();
  std::lock_guard lock(c.mutex);
  // A negative delay counts as zero, making the timer due at once, though it does not run inside
  // this call.
  int64_t due = (c.isVirtual ? c.virtualNow.load() : c.RealNow()) + (delayNs > 0 ? delayNs : 0);
  uint64_t id = c.nextId++;
  c.timers.emplace(std::make_pair(due, id), std::move(fn));
  c.dueOf.emplace(id, due);
  if (!c.threadStarted) {
    c.threadStarted = true;
    std::thread(TimerThread).detach();
  }
  c.timerWake.notify_all();
  return id;
}

void ClockCancel(uint64_t id) {
  Clock& c = TheClock();
  std::unique_lock lock(c.mutex);
  auto due = c.dueOf.find(id);
  if (due != c.dueOf.end()) {
    c.timers.erase({due->second, id});
    c.dueOf.erase(due);
    return;
  }
  // The timer has finished, is running or never existed. Waiting for a running one means its
  // callback is over when this returns; a callback cancelling itself is let through, as it would
  // wait forever.
  c.runDone.wait(lock, [&] { return c.runningId != id || c.runningThread == std::this_thread::get_id(); });
}

// Checks `done` between timers, without the lock, so time stops at the timer that satisfied it. In
// real mode it does not wait.
bool ClockAdvanceUntil(int64_t deadlineNs, const std::function<bool()>& done) {
  Clock& c = TheClock();
  for (;;) {
    if (done()) return true;
    std::unique_lock lock(c.mutex);
    if (!c.isVirtual) return done();
    if (RunOneDue(c, lock, deadlineNs)) continue;
    if (c.virtualNow < deadlineNs) c.virtualNow = deadlineNs;
    lock.unlock();
    return done();
  }
}

// Zero or negative is relative, in 100 ns units: -50 gives now plus 5000 ns. Positive is absolute
// time since 1601.
int64_t ClockDeadlineFromInterval(LONGLONG interval) {
  if (interval <= 0) return ClockNowNs() - interval * 100;
  Clock& c = TheClock();
  return (interval - c.bootSystemTime) * 100;
}

}  // namespace qk

using namespace qk;

extern "C" {

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency) {
  if (PerformanceFrequency) PerformanceFrequency->QuadPart = 10'000'000;
  Clock& c = TheClock();
  // Each virtual read moves time by the quantum, by default 10,000 ns or 100 counts, so a loop
  // polling the counter makes progress. It may also run due timers on this thread.
  if (c.isVirtual.load(std::memory_order_acquire)) ClockAdvance(c.counterQuantum.load(std::memory_order_relaxed));
  LARGE_INTEGER value;
  value.QuadPart = ClockNowNs() / 100;
  return value;
}

VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
  CurrentTime->QuadPart = TheClock().bootSystemTime + ClockNowNs() / 100;
}

ULONG KeQueryTimeIncrement(void) { return 156250; }

// One tick is 156250 units of 100 ns, or 15.625 ms, so one second gives 64 ticks.
VOID KeQueryTickCount(PLARGE_INTEGER TickCount) { TickCount->QuadPart = ClockNowNs() / 100 / 156250; }

ULONGLONG KeQueryInterruptTime(void) { return static_cast<ULONGLONG>(ClockNowNs() / 100); }

VOID KeStallExecutionProcessor(ULONG MicroSeconds) {
  if (ClockIsVirtual()) {
    ClockAdvance(static_cast<int64_t>(MicroSeconds) * 1000);
    return;
  }
  int64_t end = ClockNowNs() + static_cast<int64_t>(MicroSeconds) * 1000;
  while (ClockNowNs() < end) __builtin_ia32_pause();
}

}  // extern "C"
