// The FXS line's loop detector: it watches the phone's hook, tick by tick, and tells off-hook,
// on-hook, flashes and pulse digits apart by how long the loop stays open or closed.
//
// Once off hook, an open loop is
//   at most the pulse time long:        one pulse of a digit;
//   longer, at most the flash time:     a flash;
//   longer, shorter than the hook-down: nothing (too long for a flash, too short to hang up);
//   as long as the hook-down time:      on hook, reported when that time is reached.
// A digit ends when the loop stays closed longer than the pulse pause time. The loop must stay
// closed for the hook-up time before an on-hook line counts as off hook.
#pragma once

#include <cstdint>

namespace qboard {

struct FxsHookTiming {
  uint32_t hookUpMs = 200;
  uint32_t hookDownMs = 800;
  uint32_t flashMs = 600;
  uint32_t pulseMs = 100;
  uint32_t pulsePauseMs = 150;
};

class FxsHookDetector {
 public:
  enum class Event : uint8_t { None, OffHook, OnHook, Flash, Digit };
  struct Result {
    Event event = Event::None;
    uint32_t pulses = 0;  // Digit
  };

  // One tick with the loop closed (the phone off hook) or open.
  Result Tick(bool loopClosed, const FxsHookTiming& timing);
  bool OffHook() const { return offHook_; }
  void Reset();

 private:
  Result WhileOnHook(bool loopClosed, const FxsHookTiming& timing);
  Result WhileOffHook(bool loopClosed, const FxsHookTiming& timing);
  Result LoopClosedAgain(const FxsHookTiming& timing, uint32_t openTicks);

  bool offHook_ = false;
  bool closed_ = false;
  uint32_t run_ = 0;     // ticks the loop has been in its present state
  uint32_t pulses_ = 0;  // pulses of the digit being dialled
};

}  // namespace qboard
