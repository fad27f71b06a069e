// The QuillNX board watchdog. Armed, it counts from the last kick of the firmware's tick;
// a second without one makes it hold the board in reset for two seconds (control bit 3
// reads 0 meanwhile), after which it waits for the next kick to count again. It runs on
// the machine's clock and is brought up to date by Advance, before every access.
#pragma once

#include <cstdint>

#include "qboard/board.h"

namespace qboard {

class NxWatchdog {
 public:
  static constexpr int64_t kTimeoutNs = 1'000'000'000;
  static constexpr int64_t kHoldNs = 2'000'000'000;

  void SetMode(WatchdogMode mode, int64_t now);
  void Kick(int64_t now);
  // Brings the watchdog to now; true when it began holding the board in reset since
  // the last call (the board then resets its DSP).
  bool Advance(int64_t now);
  bool Holding() const { return state_ == State::Holding; }

 private:
  enum class State { Idle, Counting, Holding };

  WatchdogMode mode_ = WatchdogMode::Absent;
  State state_ = State::Idle;
  int64_t deadline_ = 0;  // counting: when it fires; holding: when it lets go
};

}  // namespace qboard
