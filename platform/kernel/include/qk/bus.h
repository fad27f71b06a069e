// The simulated machine's buses, as the HAL and device models see them.
// Device models map regions; READ_PORT_*/READ_REGISTER_* and their writes dispatch
// to the region that holds the address, at the exact width of the access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk {

enum class BusSpace : uint8_t { Port, Memory };

// One window of a device model on a bus. Offsets are relative to the region's base;
// width is 1, 2, 4 or 8 bytes. Handlers run on the accessing thread.
class BusRegion {
 public:
  virtual ~BusRegion() = default;
  virtual uint64_t Read(uint64_t offset, unsigned width) = 0;
  virtual void Write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// Maps [base, base + length) of a space to a region; overlapping maps are refused (false).
bool BusMapRegion(BusSpace space, uint64_t base, uint64_t length, BusRegion* region);
void BusUnmapRegion(BusSpace space, uint64_t base);

// Host memory by physical address, for device models that master the bus
// (contiguous allocations get simulated physical addresses). False outside any allocation.
bool BusReadPhysical(uint64_t physical, void* buffer, size_t length);
bool BusWritePhysical(uint64_t physical, const void* buffer, size_t length);

// Level-sensitive, shareable interrupt lines named by vector. A source asserts and
// deasserts its line; while any source holds it asserted the ISRs connected to the
// vector run, at device IRQL under the interrupt's spin lock.
void InterruptSetLevel(uint32_t vector, const void* source, bool asserted);

}  // namespace qk
