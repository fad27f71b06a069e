// Stand-in for the kernel's bus, interrupt and clock services, so that the board
// models are tested on their own: a map of regions, recorded interrupt levels and a
// virtual clock.
#include "qk_double.h"

#include <map>
#include <mutex>

namespace qkdouble {

namespace {
struct State {
  std::recursive_mutex mutex;
  // Keyed by space and base address, with the length and the region as value. The regions are not
  // owned here.
  std::map<std::pair<int, uint64_t>, std::pair<uint64_t, qk::BusRegion*>> regions;
  std::map<uint32_t, bool> levels;
  std::map<uint32_t, int> assertions;
  int64_t now = 0;
  uint64_t nextId = 1;
  // Keyed by due time; timers due at the same time keep the order in which they were scheduled.
  std::multimap<int64_t, std::pair<uint64_t, std::function<void()>>> timers;
};
State& S() {
  static State s;
  return s;
}
}  // namespace

bool Level(uint32_t vector) {
  std::lock_guard g(S().mutex);
  // A vector never set before gets a false entry here, so it reads as deasserted.
  return S().levels[vector];
}

int Assertions(uint32_t vector) {
  std::lock_guard g(S().mutex);
  return S().assertions[vector];
}

qk::BusRegion* Find(qk::BusSpace space, uint64_t address, uint64_t* offset) {
  std::lock_guard g(S().mutex);
  for (auto& [key, value] : S().regions) {
    // Comparing the distance from the base avoids adding base and length, which could overflow.
    if (key.first == int(space) && address >= key.second && address - key.second < value.first) {
      *offset = address - key.second;
      return value.second;
    }
  }
  return nullptr;
}

// Pending timers are dropped without running. The time and the next timer id carry on, so an id
// from before the reset is not handed out again.
void Reset() {
  std::lock_guard g(S().mutex);
  S().regions.clear();
  S().levels.clear();
  S().assertions.clear();
  S().timers.clear();
}

}  // namespace qkdouble

namespace qk {

bool BusMapRegion(BusSpace space, uint64_t base, uint64_t length, BusRegion* region) {
  auto& s = qkdouble::S();
  std::lock_guard g(s.mutex);
  for (auto& [key, value] : s.regions) {
    // Both ranges exclude their end, so a region may begin exactly where another stops: 0x100
    // bytes at 0x1000 leave 0x1100 free.
    if (key.first == int(space) && base < key.second + value.first && key.second < base + length) return false;
  }
  s.regions[{int(space), base}] = {length, region};
  return true;
}

void BusUnmapRegion(BusSpace space, uint64_t base) {
  std::lock_guard g(qkdouble::S().mutex);
  qkdouble::S().regions.erase({int(space), base});
}

bool BusReadPhysical(uint64_t, void*, size_t) { return false; }
bool BusWritePhysical(uint64_t, const void*, size_t) { return false; }

void InterruptSetLevel(uint32_t vector, const void*, bool asserted) {
  std::lock_guard g(qkdouble::S().mutex);
  // The old level must be tested before it is overwritten below, or no rise would be seen.
  if (asserted && !qkdouble::S().levels[vector]) ++qkdouble::S().assertions[vector];
  qkdouble::S().levels[vector] = asserted;
}

int64_t ClockNowNs() { return qkdouble::S().now; }
void ClockUseVirtual() {}
void ClockUseReal() {}
bool ClockIsVirtual() { return true; }

// Runs the due timers in time order and sets the clock to each one's due time first. A callback
// may schedule more: advancing by 10 from 0 with a timer that repeats every 3 runs it at 3, 6 and
// 9, then leaves the clock at 10.
void ClockAdvance(int64_t ns) {
  auto& s = qkdouble::S();
  const int64_t end = s.now + ns;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard g(s.mutex);
      auto it = s.timers.begin();
      if (it == s.timers.end() || it->first > end) break;
      s.now = it->first;
      fn = std::move(it->second.second);
      s.timers.erase(it);
    }
    // Called after the lock is released and the timer erased, so cancelling its own id in the
    // callback does nothing.
    fn();
  }
  s.now = end;
}

uint64_t ClockSchedule(int64_t delayNs, std::function<void()> fn) {
  auto& s = qkdouble::S();
  std::lock_guard g(s.mutex);
  const uint64_t id = s.nextId++;
  s.timers.emplace(s.now + delayNs, std::make_pair(id, std::move(fn)));
  return id;
}

void ClockCancel(uint64_t id) {
  auto& s = qkdouble::S();
  std::lock_guard g(s.mutex);
  // The map is ordered by time, so an id has to be searched for; an unknown one is ignored.
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
    if (it->second.first == id) {
      s.timers.erase(it);
      return;
    }
  }
}

}  // namespace qk
