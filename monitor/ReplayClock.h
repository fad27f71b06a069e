// The replay clock: while it is set (year non-zero), time stamps show the replayed time instead
// of the local time. A log replay sets the clock of its own thread only (ReplayClockScope), so
// that live monitoring in the same process keeps the local time; the process-wide clock is for
// tests that fix the time of every thread. File names keep the local time.
#pragma once

#include <windows.h>

#include <mutex>

#include "TimeStamp.h"

class ReplayClock {
 public:
  constexpr ReplayClock() = default;

  void set(const SYSTEMTIME& time);
  void clear();
  // The replayed time, or false when no replay has set the clock.
  bool get(SYSTEMTIME& time) const;

 private:
  mutable std::mutex lock_;
  SYSTEMTIME time_{};
};

// The process's replay clock; it needs no construction and outlives every thread.
ReplayClock& replayClock();

// The calling thread's replay clock for the lifetime of the object: set() moves it, and the
// thread's clock as it was before comes back at the end.
class ReplayClockScope {
 public:
  ReplayClockScope();
  ~ReplayClockScope();
  ReplayClockScope(const ReplayClockScope&) = delete;
  ReplayClockScope& operator=(const ReplayClockScope&) = delete;

  void set(const SYSTEMTIME& time);

 private:
  SYSTEMTIME saved_;
};

// The calling thread's replay clock while it is set, else the process's replay clock while it
// is set, otherwise the local time.
TimeStamp currentTime();
