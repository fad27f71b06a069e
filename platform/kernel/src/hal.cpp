// HAL: port and register access. A register address is translated through the
// MmMapIoSpace ranges to a bus address and dispatched to the region that holds it, at
// the exact width; each thread caches its last hit, checked against the snapshot.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>

#include "iospace.h"
#include "kernel.h"

namespace qk {
namespace {

// One resolved address window, from low up to but not including high, within which each access
// goes to the same region. A null region means no device answers there.
struct HitCache {
  const IoSnapshot* snapshot = nullptr;
  uintptr_t low = 0;
  uintptr_t high = 0;  // exclusive
  BusRegion* region = nullptr;
  uint64_t delta = 0;  // region offset = address + delta
};

// The initial-exec model reads these at a fixed offset from the thread pointer, without a lookup
// call on each register access. Registers and ports need separate caches because their address
// spaces overlap.
__attribute__((tls_model("initial-exec"))) thread_local HitCache tRegisterCache;
__attribute__((tls_model("initial-exec"))) thread_local HitCache tPortCache;

// The value of a read that nothing answers, also used to trim values to the access width: width 2
// gives 0xFFFF. Width 8 is handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t AllOnes(unsigned width) { return width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1; }

// Finds the region for a register address; false outside every I/O-space range.
bool ResolveRegister(uintptr_t address, unsigned width, HitCache& cache, const void* caller, const char* routine) {
  const IoSnapshot* s = IoCurrent();
  const IoMapEntry* map = IoMapFind(s->maps, address);
  // An access that starts inside the range but runs past its end is a fault too. The cache keeps
  // its earlier contents in that case.
  if (!map || address + width > map->end) {
    char detail[96];
    snprintf(detail, sizeof detail, "%u-byte access at %p, which no MmMapIoSpace range holds", width,
             reinterpret_cast<void*>(address));
    VerifierReportViolation(VerifierCheck::IoSpaceFault, routine, caller, detail);
    return false;
  }
  uint64_t physical = map->physical + (address - map->base);
  const BusEntry* bus = BusFind(s->memory, physical);
  cache.snapshot = s;
  if (!bus) {
    // Mapped, but no region at that bus address: reads give all ones and writes vanish, with no
    // violation. Only these bytes are cached, since a region may begin right after them.
    cache.region = nullptr;
    cache.low = address;
    cache.high = address + width;
    return true;
  }
  // May wrap below zero; unsigned arithmetic makes the later additions come out right.
  uint64_t busToAddress = map->base - map->physical;  // address = physical + busToAddress
  // The window is the overlap of mapping and region. Map 0x5100-0x5200 onto physical 0x9100, with
  // a region at 0x9000-0x9800: the region would span 0x5000-0x5800, so the window is
  // 0x5100-0x5200.
  cache.low = std::max<uintptr_t>(map->base, bus->base + busToAddress);
  cache.high = std::min<uintptr_t>(map->end, bus->end + busToAddress);
  cache.region = bus->region;
  // Folds both translations into one addition. In the same example busToAddress is -0x4000 and
  // delta is 0x4000 - 0x9000 = -0x5000, so address 0x5104 gives region offset 0x104.
  cache.delta = 0 - busToAddress - bus->base;
  return true;
}

// Ports need no mapping, so this always returns true and an unclaimed port is not a violation.
bool ResolvePort(uintptr_t port, unsigned width, HitCache& cache) {
  const IoSnapshot* s = IoCurrent();
  const BusEntry* bus = BusFind(s->ports, port);
  cache.snapshot = s;
  // A port access must fit in its region. In a region 0x300-0x308, a 4-byte read at 0x306 would
  // end at 0x30A and gets all ones.
  if (!bus || port + width > bus->end) {
    cache.region = nullptr;
    cache.low = port;
    cache.high = port + width;
    return true;
  }
  cache.low = bus->base;
  cache.high = bus->end;
  cache.region = bus->region;
  cache.delta = 0 - bus->base;
  return true;
}

inline bool Hit(const HitCache& cache, uintptr_t address, unsigned width) {
  // Publishing a new snapshot invalidates every thread's cache through the pointer comparison,
  // without touching the other threads. A fresh cache has high 0 and matches nothing.
  return cache.snapshot == IoCurrent() && address >= cache.low && address + width <= cache.high;
}

inline uint64_t RegisterRead(const volatile void* reg, unsigned width, const void* caller, const char* routine) {
  auto address = reinterpret_cast<uintptr_t>(reg);
  HitCache& c = tRegisterCache;
  // An access outside all mappings has been reported by ResolveRegister and reads as all ones.
  if (!Hit(c, address, width) && !ResolveRegister(address, width, c, caller, routine)) return AllOnes(width);
  if (!c.region) return AllOnes(width);
  // The mask drops bits a region may return beyond the requested width.
  return c.region->Read(address + c.delta, width) & AllOnes(width);
}

inline void RegisterWrite(volatile void* reg, unsigned width, uint64_t value, const void* caller,
                          const char* routine) {
  auto address = reinterpret_cast<uintptr_t>(reg);
  HitCache& c = tRegisterCache;
  if (!Hit(c, address, width) && !ResolveRegister(address, width, c, caller, routine)) return;
  // The value is cut to the access width before the region sees it; without a region the write is
  // lost silently.
  if (c.region) c.region->Write(address + c.delta, width, value & AllOnes(width));
}

inline uint64_t PortRead(const void* port, unsigned width) {
  auto address = reinterpret_cast<uintptr_t>(port);
  HitCache& c = tPortCache;
  if (!Hit(c, address, width)) ResolvePort(address, width, c);
  if (!c.region) return AllOnes(width);
  return c.region->Read(address + c.delta, width) & AllOnes(width);
}

inline void PortWrite(void* port, unsigned width, uint64_t value) {
  auto address = reinterpret_cast<uintptr_t>(port);
  HitCache& c = tPortCache;
  if (!Hit(c, address, width)) ResolvePort(address, width, c);
  if (c.region) c.region->Write(address + c.delta, width, value & AllOnes(width));
}

// Argument block handed through IoPublish as an untyped pointer. For a removal, found carries the
// outcome back to the caller; for an addition it is null and not used.
struct MapChange {
  IoMapEntry entry;
  bool remove;
  bool* found;
};

void ChangeMaps(IoSnapshot& s, const void* a) {
  auto* m = static_cast<const MapChange*>(a);
  if (m->remove) {
    // Matches the exact start of a mapping. If it has already gone, the snapshot is left alone and
    // found stays false.
    auto it = std::find_if(s.maps.begin(), s.maps.end(), [&](const IoMapEntry& e) { return e.base == m->entry.base; });
    if (it == s.maps.end()) return;
    *m->found = true;
    s.maps.erase(it);
    return;
  }
  // Inserting at the upper bound keeps the list sorted by base.
  s.maps.insert(std::upper_bound(s.maps.begin(), s.maps.end(), m->entry,
                                 [](const IoMapEntry& x, const IoMapEntry& y) { return x.base < y.base; }),
                m->entry);
}

}  // namespace
}  // namespace qk

using namespace qk;

extern "C" {

UCHAR READ_PORT_UCHAR(PUCHAR Port) { return static_cast<UCHAR>(PortRead(Port, 1)); }
USHORT READ_PORT_USHORT(PUSHORT Port) { return static_cast<USHORT>(PortRead(Port, 2)); }
ULONG READ_PORT_ULONG(PULONG Port) { return static_cast<ULONG>(PortRead(Port, 4)); }
VOID WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) { PortWrite(Port, 1, Value); }
VOID WRITE_PORT_USHORT(PUSHORT Port, USHORT Value) { PortWrite(Port, 2, Value); }
VOID WRITE_PORT_ULONG(PULONG Port, ULONG Value) { PortWrite(Port, 4, Value); }

// The buffer forms for ports access the same port Count times, as a device FIFO needs; only the
// buffer index moves.
VOID READ_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) Buffer[i] = static_cast<UCHAR>(PortRead(Port, 1));
}
VOID READ_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) Buffer[i] = static_cast<USHORT>(PortRead(Port, 2));
}
VOID READ_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) Buffer[i] = static_cast<ULONG>(PortRead(Port, 4));
}
VOID WRITE_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) PortWrite(Port, 1, Buffer[i]);
}
VOID WRITE_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) PortWrite(Port, 2, Buffer[i]);
}
VOID WRITE_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) PortWrite(Port, 4, Buffer[i]);
}

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register) {
  return static_cast<UCHAR>(RegisterRead(Register, 1, QK_CALLER, "READ_REGISTER_UCHAR"));
}
USHORT READ_REGISTER_USHORT(volatile USHORT* Register) {
  return static_cast<USHORT>(RegisterRead(Register, 2, QK_CALLER, "READ_REGISTER_USHORT"));
}
ULONG READ_REGISTER_ULONG(volatile ULONG* Register) {
  return static_cast<ULONG>(RegisterRead(Register, 4, QK_CALLER, "READ_REGISTER_ULONG"));
}
ULONG64 READ_REGISTER_ULONG64(volatile ULONG64* Register) {
  return RegisterRead(Register, 8, QK_CALLER, "READ_REGISTER_ULONG64");
}
VOID WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value) {
  RegisterWrite(Register, 1, Value, QK_CALLER, "WRITE_REGISTER_UCHAR");
}
VOID WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value) {
  RegisterWrite(Register, 2, Value, QK_CALLER, "WRITE_REGISTER_USHORT");
}
VOID WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) {
  RegisterWrite(Register, 4, Value, QK_CALLER, "WRITE_REGISTER_ULONG");
}
VOID WRITE_REGISTER_ULONG64(volatile ULONG64* Register, ULONG64 Value) {
  RegisterWrite(Register, 8, Value, QK_CALLER, "WRITE_REGISTER_ULONG64");
}

// Unlike the port forms, these step through consecutive registers: Register + i advances by the
// element size, so element 3 of a ULONG buffer is at byte offset 12. Each element is resolved and
// checked on its own.
VOID READ_REGISTER_BUFFER_UCHAR(volatile UCHAR* Register, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i)
    Buffer[i] = static_cast<UCHAR>(RegisterRead(Register + i, 1, QK_CALLER, "READ_REGISTER_BUFFER_UCHAR"));
}
VOID READ_REGISTER_BUFFER_USHORT(volatile USHORT* Register, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i)
    Buffer[i] = static_cast<USHORT>(RegisterRead(Register + i, 2, QK_CALLER, "READ_REGISTER_BUFFER_USHORT"));
}
VOID READ_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i)
    Buffer[i] = static_cast<ULONG>(RegisterRead(Register + i, 4, QK_CALLER, "READ_REGISTER_BUFFER_ULONG"));
}
VOID READ_REGISTER_BUFFER_ULONG64(volatile ULONG64* Register, PULONG64 Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) Buffer[i] = RegisterRead(Register + i, 8, QK_CALLER, "READ_REGISTER_BUFFER_ULONG64");
}
VOID WRITE_REGISTER_BUFFER_UCHAR(volatile UCHAR* Register, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) RegisterWrite(Register + i, 1, Buffer[i], QK_CALLER, "WRITE_REGISTER_BUFFER_UCHAR");
}
VOID WRITE_REGISTER_BUFFER_USHORT(volatile USHORT* Register, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i)
    RegisterWrite(Register + i, 2, Buffer[i], QK_CALLER, "WRITE_REGISTER_BUFFER_USHORT");
}
VOID WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) RegisterWrite(Register + i, 4, Buffer[i], QK_CALLER, "WRITE_REGISTER_BUFFER_ULONG");
}
VOID WRITE_REGISTER_BUFFER_ULONG64(volatile ULONG64* Register, PULONG64 Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i)
    RegisterWrite(Register + i, 8, Buffer[i], QK_CALLER, "WRITE_REGISTER_BUFFER_ULONG64");
}

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE) {
  if (VerifierIrqlAbove(DISPATCH_LEVEL, "MmMapIoSpace", QK_CALLER) || NumberOfBytes == 0) return nullptr;
  auto physical = static_cast<uint64_t>(PhysicalAddress.QuadPart);
  // Physical addresses of contiguous memory allocations are returned as ordinary host memory. No
  // map entry is made, so MmUnmapIoSpace has to recognise them separately.
  if (void* host = ContiguousHostAddress(physical, NumberOfBytes)) return host;
  // Keeps the offset within the page, so the returned address is aligned like the physical one.
  // With 4 KB pages, 0x20 bytes at an address ending in 0xFF0 need 0xFF0 + 0x20 = 0x1010 bytes,
  // rounded up to two pages.
  size_t offset = physical & (PAGE_SIZE - 1);
  size_t length = ROUND_TO_PAGES(offset + NumberOfBytes);
  // Only reserves address space, so the range cannot collide with other memory. PROT_NONE makes a
  // direct dereference fault; registers are reached through the READ_REGISTER and WRITE_REGISTER
  // routines.
  void* reservation = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reservation == MAP_FAILED) return nullptr;
  auto base = reinterpret_cast<uintptr_t>(reservation) + offset;
  // The end is exact rather than rounded to a page, so an access beyond NumberOfBytes is caught
  // even within the same page.
  MapChange change{IoMapEntry{base, base + NumberOfBytes, physical, reservation, length}, false, nullptr};
  IoPublish(ChangeMaps, &change);
  return reinterpret_cast<PVOID>(base);
}

VOID MmUnmapIoSpace(PVOID BaseAddress, SIZE_T) {
  auto base = reinterpret_cast<uintptr_t>(BaseAddress);
  const IoMapEntry* entry = IoMapFind(IoCurrent()->maps, base);
  // Only the exact address that was returned is accepted; one in the middle of a mapping is
  // reported.
  if (!entry || entry->base != base) {
    if (entry == nullptr && BaseAddress) {
      // Contiguous memory mapped by its physical address is the allocation itself.
      PHYSICAL_ADDRESS p = MmGetPhysicalAddress(BaseAddress);
      if (p.QuadPart) return;
    }
    char detail[64];
    snprintf(detail, sizeof detail, "%p is not an address MmMapIoSpace returned", BaseAddress);
    VerifierReportViolation(VerifierCheck::IoSpaceFault, "MmUnmapIoSpace", QK_CALLER, detail);
    return;
  }
  // Copied because the entry belongs to the current snapshot, which the publish below replaces.
  IoMapEntry removed = *entry;
  bool found = false;
  MapChange change{removed, true, &found};
  IoPublish(ChangeMaps, &change);
  // Unmapped only after the entry is withdrawn; otherwise mmap could hand out the same addresses
  // while the old entry still listed them. If two threads unmap the same base, only the one that
  // removed the entry gets here.
  if (found) munmap(removed.reservation, removed.reservationLength);
}

}  // extern "C"
