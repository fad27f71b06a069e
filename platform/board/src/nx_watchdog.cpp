/*
 * Runs a deadline that kicks push forward; missing it makes Advance report one expiry and enter a
 * hold, which only Armed mode ends.
 */
#include "qboard/nx_watchdog.h"

namespace qboard {

void NxWatchdog::SetMode(WatchdogMode mode, int64_t now) {
  if (mode == mode_) return;
  mode_ = mode;
  if (mode == WatchdogMode::Absent) {
    state_ = State::Idle;
  } else if (state_ != State::Holding) {
    state_ = State::Counting;
    deadline_ = now + kTimeoutNs;
  }
}

void NxWatchdog::Kick(int64_t now) {
  if (mode_ == WatchdogMode::Absent || state_ == State::Holding) return;
  state_ = State::Counting;
  deadline_ = now + kTimeoutNs;
}

bool NxWatchdog::Advance(int64_t now) {
  bool fired = false;
  if (state_ == State::Counting && now >= deadline_) {
    state_ = State::Holding;
    // Counted from the missed deadline, so a very late call can fire and finish the hold together.
    deadline_ += kHoldNs;
    fired = true;
  }
  if (state_ == State::Holding && mode_ == WatchdogMode::Armed && now >= deadline_) state_ = State::Idle;
  return fired;
}

}  // namespace qboard
