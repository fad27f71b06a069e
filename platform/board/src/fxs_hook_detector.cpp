/*
 * Turns the state of a phone's loop, sampled once per tick, into hook, flash and pulse digit
 * events. It measures how long the loop has stayed open or closed in run_ and compares that with
 * the configured times, which tell a pulse, a flash and a hang-up apart.
 */
#include "qboard/fxs_hook_detector.h"

#include "qboard/line_receipts.h"

namespace qboard {

void FxsHookDetector::Reset() {
  offHook_ = false;
  closed_ = false;
  run_ = 0;
  pulses_ = 0;
}

FxsHookDetector::Result FxsHookDetector::Tick(bool loopClosed, const FxsHookTiming& timing) {
  if (loopClosed != closed_) {
    const uint32_t openTicks = run_;
    closed_ = loopClosed;
    run_ = 0;
    if (offHook_ && loopClosed) {
      // This tick already counts as closed, and the early return skips the increment below.
      run_ = 1;
      return LoopClosedAgain(timing, openTicks);
    }
  }
  ++run_;
  return offHook_ ? WhileOffHook(loopClosed, timing) : WhileOnHook(loopClosed, timing);
}

FxsHookDetector::Result FxsHookDetector::WhileOnHook(bool loopClosed, const FxsHookTiming& timing) {
  if (loopClosed && run_ == LineTicks(timing.hookUpMs)) {
    offHook_ = true;
    return {Event::OffHook};
  }
  return {};
}

FxsHookDetector::Result FxsHookDetector::WhileOffHook(bool loopClosed, const FxsHookTiming& timing) {
  if (!loopClosed) {
    if (run_ == LineTicks(timing.hookDownMs)) {
      offHook_ = false;
      pulses_ = 0;
      return {Event::OnHook};
    }
    return {};
  }
  if (pulses_ && run_ > LineTicks(timing.pulsePauseMs)) {
    const uint32_t pulses = pulses_;
    pulses_ = 0;
    return {Event::Digit, pulses};
  }
  return {};
}

FxsHookDetector::Result FxsHookDetector::LoopClosedAgain(const FxsHookTiming& timing, uint32_t openTicks) {
  // With pulseMs 80 and flashMs 500, a 60 ms opening is a pulse, 300 ms a flash and 700 ms
  // neither.
  if (openTicks <= LineTicks(timing.pulseMs)) {
    ++pulses_;
    return {};
  }
  pulses_ = 0;
  if (openTicks <= LineTicks(timing.flashMs)) return {Event::Flash};
  return {};
}

}  // namespace qboard
