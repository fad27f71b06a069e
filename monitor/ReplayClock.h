// The replay clock: while a log replay has set it (year non-zero), every time stamp of the
// process shows the replayed time instead of the local time. File names keep the local time.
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

// The replay clock while it is set, otherwise the local time.
TimeStamp currentTime();
