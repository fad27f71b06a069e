// The one time source behind KeQueryPerformanceCounter, KeQuerySystemTime,
// KeDelayExecutionThread, busy waits and device-model timers.
// Real time by default; a test switches to the virtual clock, which moves only when
// advanced (sleeps and busy waits advance it without spending real time).
#pragma once

#include <cstdint>
#include <functional>

namespace qk {

int64_t ClockNowNs();  // monotonic nanoseconds since the machine started

void ClockUseVirtual();  // from now on time is virtual, starting at the current reading
void ClockUseReal();
bool ClockIsVirtual();
void ClockAdvance(int64_t ns);  // virtual clock only: runs every timer that falls due, in order

// In virtual time every KeQueryPerformanceCounter reading first advances the clock by
// this quantum (default 10 us), so that busy loops polling the counter make progress.
void ClockSetCounterQuantum(int64_t ns);

// Runs fn once at or after ClockNowNs() + delayNs: on the clock's timer thread in real
// time, on the advancing thread in virtual time. Returns an id for ClockCancel.
uint64_t ClockSchedule(int64_t delayNs, std::function<void()> fn);
void ClockCancel(uint64_t id);  // returns after fn has finished if it is running

}  // namespace qk
