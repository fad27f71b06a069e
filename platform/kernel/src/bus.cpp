// The simulated buses: device models map port and memory regions; every change
// publishes a new snapshot for the HAL's lock-free readers.
#include <algorithm>
#include <memory>
#include <mutex>

#include "iospace.h"

namespace qk {
namespace {

// Keeps bus regions and I/O mappings in snapshots that do not change once published. A writer in
// IoPublish copies the current snapshot under the mutex, edits the copy and swaps the pointer;
// readers load it through IoCurrent and search without a lock. Replaced snapshots are kept, so a
// reader's pointer stays valid. The searches need tables sorted by base without overlaps, which
// BusMapRegion ensures for bus entries.
struct Tables {
  std::mutex mutex;
  std::atomic<const IoSnapshot*> current{nullptr};
  std::vector<std::unique_ptr<IoSnapshot>> retired;  // kept: readers may still hold them
};

// An empty snapshot is installed first, so IoCurrent does not return null.
Tables& TheTables() {
  static Tables* tables = [] {
    auto* t = new Tables;
    t->retired.push_back(std::make_unique<IoSnapshot>());
    t->current = t->retired.back().get();
    return t;
  }();
  return *tables;
}

// IoPublish takes a plain function pointer, so the lambdas cannot capture and get their inputs
// through this record.
struct MapArgs {
  BusSpace space;
  uint64_t base;
  uint64_t length;
  BusRegion* region;
  bool* ok;
};

std::vector<BusEntry>& TableOf(IoSnapshot& s, BusSpace space) { return space == BusSpace::Port ? s.ports : s.memory; }

}  // namespace

const IoSnapshot* IoCurrent() { return TheTables().current.load(std::memory_order_acquire); }

// `change` runs with the mutex held and must not call IoPublish again. The copy is published even
// if `change` leaves it as it was.
void IoPublish(void (*change)(IoSnapshot&, const void*), const void* argument) {
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  auto next = std::make_unique<IoSnapshot>(*t.current.load());
  change(*next, argument);
  // The release store pairs with the acquire load in IoCurrent, so a reader sees the finished
  // tables.
  t.current.store(next.get(), std::memory_order_release);
  t.retired.push_back(std::move(next));
}

// Steps back from the first entry based above the address, the only one that can hold it. With a
// region 0x100 to 0x110, address 0x10F matches and 0x110 does not, since `end` is exclusive.
const BusEntry* BusFind(const std::vector<BusEntry>& table, uint64_t address) {
  auto it = std::upper_bound(table.begin(), table.end(), address,
                             [](uint64_t a, const BusEntry& e) { return a < e.base; });
  if (it == table.begin()) return nullptr;
  --it;
  return address < it->end ? &*it : nullptr;
}

const IoMapEntry* IoMapFind(const std::vector<IoMapEntry>& table, uintptr_t address) {
  auto it = std::upper_bound(table.begin(), table.end(), address,
                             [](uintptr_t a, const IoMapEntry& e) { return a < e.base; });
  if (it == table.begin()) return nullptr;
  --it;
  return address < it->end ? &*it : nullptr;
}

bool BusMapRegion(BusSpace space, uint64_t base, uint64_t length, BusRegion* region) {
  // The middle test rejects ranges that wrap past the top of the address space.
  if (length == 0 || base + length < base || !region) return false;
  bool ok = false;
  MapArgs args{space, base, length, region, &ok};
  IoPublish(
      [](IoSnapshot& s, const void* a) {
        auto* m = static_cast<const MapArgs*>(a);
        auto& table = TableOf(s, m->space);
        // Any overlap returns early and leaves `ok` false; regions that only touch are accepted.
        for (const auto& e : table)
          if (m->base < e.end && e.base < m->base + m->length) return;
        BusEntry entry{m->base, m->base + m->length, m->region};
        table.insert(std::upper_bound(table.begin(), table.end(), entry,
                                      [](const BusEntry& x, const BusEntry& y) { return x.base < y.base; }),
                     entry);
        *m->ok = true;
      },
      &args);
  return ok;
}

// Matches the exact base only. A reader still holding an older snapshot can find the region after
// this returns.
void BusUnmapRegion(BusSpace space, uint64_t base) {
  MapArgs args{space, base, 0, nullptr, nullptr};
  IoPublish(
      [](IoSnapshot& s, const void* a) {
        auto* m = static_cast<const MapArgs*>(a);
        auto& table = TableOf(s, m->space);
        table.erase(std::remove_if(table.begin(), table.end(), [&](const BusEntry& e) { return e.base == m->base; }),
                    table.end());
      },
      &args);
}

}  // namespace qk
