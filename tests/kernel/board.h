// A minimal device model for the kernel tests: one memory BAR with a status register
// (reads 1 while an interrupt is pending, a write acknowledges it) and a scratch register.
#pragma once

#include <atomic>

#include "qk/bus.h"
#include "tkdrv.h"

namespace tk {

class TestBoard : public qk::BusRegion {
 public:
  explicit TestBoard(uint32_t vector) : vector_(vector) {}

  uint64_t Read(uint64_t offset, unsigned) override {
    if (offset == kTkRegStatus) return pending_.load() ? 1 : 0;
    if (offset == kTkRegScratch) return scratch_;
    return 0;
  }
  void Write(uint64_t offset, unsigned, uint64_t value) override {
    if (offset == kTkRegStatus && pending_.load() > 0 && --pending_ == 0) qk::InterruptSetLevel(vector_, this, false);
    if (offset == kTkRegScratch) scratch_ = static_cast<uint32_t>(value);
  }
  // Raises `events` interrupt events; each acknowledge takes one.
  void Raise(int events = 1) {
    pending_ += events;
    qk::InterruptSetLevel(vector_, this, true);
  }
  int Pending() const { return pending_.load(); }

 private:
  uint32_t vector_;
  std::atomic<int> pending_{0};
  uint32_t scratch_ = 0;
};

}  // namespace tk
