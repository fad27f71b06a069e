#include "ReplayClock.h"

namespace {

constinit ReplayClock gReplayClock;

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

TimeStamp currentTime() {
  SYSTEMTIME replayed;
  if (gReplayClock.get(replayed)) return TimeStamp(replayed);
  return TimeStamp::now();
}
