// Contiguous memory: page-aligned host memory with simulated physical addresses in a
// window below 4 GB, reachable by bus masters through BusReadPhysical/BusWritePhysical.
#include <sys/mman.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "iospace.h"
#include "kernel.h"

namespace qk {
namespace {

// Pairs page-rounded host memory from mmap with a simulated physical range, chosen by first fit
// inside this window. Allocate records each block in two maps under one mutex: by physical address
// for bus transfers, by host address for freeing and translation. The bus routines find the block
// that holds a range and copy to or from its host memory. No real physical address is involved.
constexpr uint64_t kPhysicalBase = 0x10000000;
constexpr uint64_t kPhysicalEnd = 0xC0000000;

struct Allocation {
  uint64_t physical;
  size_t length;  // page-rounded
  char* host;
};

// Both maps must change together under the mutex: HoldingHost and Free look up `byPhysical` with
// at(), which throws if the entry is missing.
struct Contiguous {
  std::mutex mutex;
  std::map<uint64_t, Allocation> byPhysical;
  std::map<uintptr_t, uint64_t> byHost;  // host base -> physical
};

Contiguous& Memory() {
  static Contiguous* c = new Contiguous;
  return *c;
}

// First fit in [low, high] with the allocation not crossing a multiple of `boundary`.
bool FindPhysical(Contiguous& c, size_t length, uint64_t low, uint64_t high, uint64_t boundary, uint64_t* out) {
  uint64_t candidate = std::max(low, kPhysicalBase);
  // Rounds up to a page, so 0x10000001 becomes 0x10001000.
  candidate = (candidate + PAGE_SIZE - 1) & ~uint64_t{PAGE_SIZE - 1};
  // `high` is the last usable address, so adding one gives an exclusive limit: 0xFFFFFFFF becomes
  // 0x100000000 and is then capped at the window's end.
  uint64_t limit = std::min(high + 1, kPhysicalEnd);
  for (;;) {
    // With boundary 0x10000, a 0x2000-byte block at 0x1000F000 would end in the next 64 KB unit,
    // so the candidate moves to 0x10010000. Zero means no boundary.
    if (boundary && (candidate / boundary) != ((candidate + length - 1) / boundary))
      candidate = (candidate / boundary + 1) * boundary;
    if (candidate + length > limit) return false;
    // Only two neighbours can collide: the block just below, if it reaches past the candidate, and
    // the first one at or above it. After a move past either, the loop starts over, because the
    // new spot must pass the boundary and limit tests again.
    auto next = c.byPhysical.lower_bound(candidate);
    if (next != c.byPhysical.begin()) {
      auto prev = std::prev(next);
      if (prev->second.physical + prev->second.length > candidate) {
        candidate = prev->second.physical + prev->second.length;
        continue;
      }
    }
    if (next != c.byPhysical.end() && next->first < candidate + length) {
      candidate = next->first + next->second.length;
      continue;
    }
    *out = candidate;
    return true;
  }
}

// The whole range must lie in one block; a range running into an adjacent block is refused, as
// their host memory is separate. In a 0x2000-byte block at 0x10000000, a 0x1000-byte range at
// 0x10001000 fits and one byte more does not. The result is usable only while the mutex is held.
const Allocation* Holding(Contiguous& c, uint64_t physical, size_t length) {
  auto it = c.byPhysical.upper_bound(physical);
  if (it == c.byPhysical.begin()) return nullptr;
  --it;
  const Allocation& a = it->second;
  if (physical + length < physical || physical + length > a.physical + a.length) return nullptr;
  return &a;
}

// Accepts an address anywhere inside a block, not just its start.
const Allocation* HoldingHost(Contiguous& c, uintptr_t host) {
  auto it = c.byHost.upper_bound(host);
  if (it == c.byHost.begin()) return nullptr;
  --it;
  const Allocation& a = c.byPhysical.at(it->second);
  return host < reinterpret_cast<uintptr_t>(a.host) + a.length ? &a : nullptr;
}

PVOID Allocate(SIZE_T bytes, uint64_t low, uint64_t high, uint64_t boundary, const char* routine,
               const void* caller) {
  if (VerifierIrqlAbove(DISPATCH_LEVEL, routine, caller) || bytes == 0) return nullptr;
  size_t length = ROUND_TO_PAGES(bytes);
  Contiguous& c = Memory();
  std::lock_guard lock(c.mutex);
  uint64_t physical;
  // The physical range is found before any memory is mapped, and the maps are written last, so
  // either failure leaves nothing to undo.
  if (!FindPhysical(c, length, low, high, boundary, &physical)) return nullptr;
  void* host = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (host == MAP_FAILED) return nullptr;
  c.byPhysical[physical] = Allocation{physical, length, static_cast<char*>(host)};
  c.byHost[reinterpret_cast<uintptr_t>(host)] = physical;
  return host;
}

void Free(PVOID base, const char* routine, const void* caller) {
  Contiguous& c = Memory();
  std::unique_lock lock(c.mutex);
  // Only the exact address Allocate returned is accepted; one inside the block is reported as
  // foreign.
  auto it = c.byHost.find(reinterpret_cast<uintptr_t>(base));
  if (it == c.byHost.end()) {
    // The lock is dropped first, so the report runs without it.
    lock.unlock();
    char detail[64];
    snprintf(detail, sizeof detail, "address %p", base);
    VerifierReportViolation(VerifierCheck::ContiguousForeignFree, routine, caller, detail);
    return;
  }
  // A copy, because erasing destroys the record while munmap still needs its address and length.
  Allocation a = c.byPhysical.at(it->second);
  c.byPhysical.erase(a.physical);
  c.byHost.erase(it);
  munmap(a.host, a.length);
}

}  // namespace

// The pointer is used after the lock is gone, so it is good only until the block is freed.
void* ContiguousHostAddress(uint64_t physical, size_t length) {
  Contiguous& c = Memory();
  std::lock_guard lock(c.mutex);
  const Allocation* a = Holding(c, physical, length);
  return a ? a->host + (physical - a->physical) : nullptr;
}

// Copies under the mutex, so Free cannot unmap the block midway. A range not inside one block
// copies nothing and returns false.
bool BusReadPhysical(uint64_t physical, void* buffer, size_t length) {
  Contiguous& c = Memory();
  std::lock_guard lock(c.mutex);
  const Allocation* a = Holding(c, physical, length);
  if (!a) return false;
  memcpy(buffer, a->host + (physical - a->physical), length);
  return true;
}

bool BusWritePhysical(uint64_t physical, const void* buffer, size_t length) {
  Contiguous& c = Memory();
  std::lock_guard lock(c.mutex);
  const Allocation* a = Holding(c, physical, length);
  if (!a) return false;
  memcpy(a->host + (physical - a->physical), buffer, length);
  return true;
}

}  // namespace qk

using namespace qk;

extern "C" {

PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress) {
  return Allocate(NumberOfBytes, 0, static_cast<uint64_t>(HighestAcceptableAddress.QuadPart), 0,
                  "MmAllocateContiguousMemory", QK_CALLER);
}

// The caching type has no effect here.
PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
                                             PHYSICAL_ADDRESS HighestAcceptableAddress,
                                             PHYSICAL_ADDRESS BoundaryAddressMultiple, MEMORY_CACHING_TYPE) {
  return Allocate(NumberOfBytes, static_cast<uint64_t>(LowestAcceptableAddress.QuadPart),
                  static_cast<uint64_t>(HighestAcceptableAddress.QuadPart),
                  static_cast<uint64_t>(BoundaryAddressMultiple.QuadPart), "MmAllocateContiguousMemorySpecifyCache",
                  QK_CALLER);
}

VOID MmFreeContiguousMemory(PVOID BaseAddress) { Free(BaseAddress, "MmFreeContiguousMemory", QK_CALLER); }

// The size passed in is ignored; the recorded length decides what is unmapped.
VOID MmFreeContiguousMemorySpecifyCache(PVOID BaseAddress, SIZE_T, MEMORY_CACHING_TYPE) {
  Free(BaseAddress, "MmFreeContiguousMemorySpecifyCache", QK_CALLER);
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress) {
  PHYSICAL_ADDRESS result;
  result.QuadPart = 0;
  Contiguous& c = Memory();
  std::lock_guard lock(c.mutex);
  const Allocation* a = HoldingHost(c, reinterpret_cast<uintptr_t>(BaseAddress));
  // Keeps the offset within the block: 0x123 bytes into one at 0x10000000 gives 0x10000123.
  // Unknown addresses give 0, which lies below the window.
  if (a) result.QuadPart = static_cast<LONGLONG>(a->physical + (static_cast<char*>(BaseAddress) - a->host));
  return result;
}

}  // extern "C"
