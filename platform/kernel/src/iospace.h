// The bus and I/O-space tables the HAL reads on every access: an immutable snapshot,
// replaced (never changed) when a map changes, so readers take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qk/bus.h"

namespace qk {

struct BusEntry {
  uint64_t base;
  uint64_t end;  // exclusive
  BusRegion* region;
};

struct IoMapEntry {
  uintptr_t base;  // the address MmMapIoSpace returned
  uintptr_t end;
  uint64_t physical;
  void* reservation;  // the PROT_NONE mapping
  size_t reservationLength;
};

struct IoSnapshot {
  std::vector<BusEntry> ports;   // sorted by base
  std::vector<BusEntry> memory;  // sorted by base
  std::vector<IoMapEntry> maps;  // sorted by base
};

const IoSnapshot* IoCurrent();
// Publishes a changed copy of the tables; `change` edits the copy. Serialised.
void IoPublish(void (*change)(IoSnapshot&, const void*), const void* argument);

const BusEntry* BusFind(const std::vector<BusEntry>& table, uint64_t address);
const IoMapEntry* IoMapFind(const std::vector<IoMapEntry>& table, uintptr_t address);

// Contiguous memory: the host address of a physical range, or null.
void* ContiguousHostAddress(uint64_t physical, size_t length);

}  // namespace qk
