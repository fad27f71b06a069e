// A board's interrupt output onto the machine's interrupt line (qk::InterruptSetLevel).
// The level is never driven with a device lock held, since asserting it may run the
// ISR, which reads the board. One thread drives the line at a time; a change made
// meanwhile by another thread is picked up by the driving thread before it lets go,
// and a change made by the ISR itself (on the driving thread) is driven at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qboard {

class IrqLine {
 public:
  IrqLine(uint32_t vector, const void* source) : vector_(vector), source_(source) {}

  // sample() answers the level the device wants now; it takes the device lock itself.
  void Sync(const std::function<bool()>& sample);
  bool Asserted() const;
  uint64_t Assertions() const;  // times the line went from deasserted to asserted

 private:
  void Drive(std::unique_lock<std::mutex>& guard, bool level);

  const uint32_t vector_;
  const void* const source_;
  mutable std::mutex mutex_;
  bool reported_ = false;
  uint64_t assertions_ = 0;
  bool dirty_ = false;
  bool driving_ = false;
  std::thread::id driver_;
};

}  // namespace qboard
