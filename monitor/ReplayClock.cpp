#include "ReplayClock.h"

namespace {

constinit ReplayClock gReplayClock;
// Year 0 while the thread replays nothing. Read and written by its own thread only.
thread_local SYSTEMTIME tThreadClock{};

}  // namespace

void ReplayClock::set(const SYSTEMTIME& time) {
  std::lock_guard<std::mutex> hold(lock_);
  time_ = time;
}

void ReplayClock::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  time_ = SYSTEMTIME{};
}

bool ReplayClock::get(SYSTEMTIME& time) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (time_.wYear == 0) return false;
  time = time_;
  return true;
}

ReplayClock& replayClock() { return gReplayClock; }

ReplayClockScope::ReplayClockScope() : saved_(tThreadClock) {}

ReplayClockScope::~ReplayClockScope() { tThreadClock = saved_; }

void ReplayClockScope::set(const SYSTEMTIME& time) { tThreadClock = time; }

TimeStamp currentTime() {
  if (tThreadClock.wYear != 0) return TimeStamp(tThreadClock);
  SYSTEMTIME replayed;
  if (gReplayClock.get(replayed)) return TimeStamp(replayed);
  return TimeStamp::now();
}
