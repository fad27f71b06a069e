/*
 * Keeps an interrupt line in step with a sampled condition: Sync samples with the mutex released,
 * and Drive passes a level on when it differs from the last one reported.
 */
#include "qboard/irq_line.h"

#include "qk/bus.h"

namespace qboard {

bool IrqLine::Asserted() const {
  std::lock_guard g(mutex_);
  return reported_;
}

uint64_t IrqLine::Assertions() const {
  std::lock_guard g(mutex_);
  return assertions_;
}

void IrqLine::Drive(std::unique_lock<std::mutex>& guard, bool level) {
  reported_ = level;
  if (level) ++assertions_;
  guard.unlock();
  qk::InterruptSetLevel(vector_, source_, level);
  guard.lock();
}

void IrqLine::Sync(const std::function<bool()>& sample) {
  std::unique_lock guard(mutex_);
  // A Sync made from inside sample or the level change lands here and samples at once.
  if (driving_ && driver_ == std::this_thread::get_id()) {
    guard.unlock();
    const bool level = sample();
    guard.lock();
    if (level != reported_) Drive(guard, level);
    return;
  }
  // A thread that finds another one driving just leaves this mark, and the driver's loop samples
  // again.
  dirty_ = true;
  if (driving_) return;
  driving_ = true;
  driver_ = std::this_thread::get_id();
  while (dirty_) {
    dirty_ = false;
    guard.unlock();
    const bool level = sample();
    guard.lock();
    if (level != reported_) Drive(guard, level);
  }
  driving_ = false;
  driver_ = {};
}

}  // namespace qboard
