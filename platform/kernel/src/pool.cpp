// Pool: tracked allocations with tags and owners. Freed blocks wait in a quarantine
// before going back to the allocator, so that a second free is recognised as such.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "kernel.h"

namespace qk {
namespace {

// Serves pool memory from malloc and records who owns each block. Freeing moves an address from
// the live map to the quarantine, where the memory stays allocated, so malloc cannot reuse the
// address and a second free is told apart from a foreign one. One mutex guards all of this, and it
// is released before a violation is reported. PoolCountOwnedBy reads the live map to find what a
// driver has not freed.
struct Block {
  SIZE_T size;
  ULONG tag;
  POOL_TYPE type;
  PDRIVER_OBJECT owner;
};

// Counts blocks, not bytes: the 1025th waiting block pushes out the oldest.
constexpr size_t kQuarantine = 1024;

struct Pool {
  std::mutex mutex;
  std::unordered_map<void*, Block> live;
  std::unordered_map<void*, ULONG> quarantined;  // freed address -> its tag
  // Holds the same addresses as the map, by age; both must change together.
  std::deque<void*> quarantineOrder;
};

Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

// The first character is the lowest byte: 0x20746E49 reads `Int `. Unprintable bytes show as dots.
std::string TagText(ULONG tag) {
  char text[5];
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text[i] = (c >= 32 && c < 127) ? c : '.';
  }
  text[4] = 0;
  return text;
}

// Paged pool types are the odd ones.
void CountBlock(POOL_TYPE type, SIZE_T bytes, int64_t sign) {
  if (type & 1) return;
  Live().poolBlocks += sign;
  Live().poolBytes += sign * static_cast<int64_t>(bytes);
}

PVOID Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag, const char* routine, const void* caller) {
  if (VerifierIrqlAbove(DISPATCH_LEVEL, routine, caller)) return nullptr;
  if ((type & 1) && Self().irql > APC_LEVEL) {
    char detail[64];
    snprintf(detail, sizeof detail, "paged pool at IRQL %u", Self().irql);
    VerifierReportViolation(VerifierCheck::PageableAboveIrql, routine, caller, detail);
  }
  void* p = malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.live[p] = Block{bytes, tag, type, Self().driver};
  CountBlock(type, bytes, 1);
  return p;
}

void Free(PVOID p, bool checkTag, ULONG tag, const char* routine, const void* caller) {
  if (VerifierIrqlAbove(DISPATCH_LEVEL, routine, caller)) return;
  Pool& pool = ThePool();
  std::unique_lock lock(pool.mutex);
  auto it = pool.live.find(p);
  if (it == pool.live.end()) {
    bool twice = pool.quarantined.count(p) != 0;
    lock.unlock();
    char detail[64];
    snprintf(detail, sizeof detail, "address %p", p);
    VerifierReportViolation(twice ? VerifierCheck::PoolDoubleFree : VerifierCheck::PoolForeignFree, routine, caller,
                            detail);
    return;
  }
  if (checkTag && it->second.tag != tag) {
    ULONG allocated = it->second.tag;
    lock.unlock();
    std::string detail = "allocated with tag '" + TagText(allocated) + "', freed with '" + TagText(tag) + "'";
    VerifierReportViolation(VerifierCheck::PoolTagMismatch, routine, caller, detail);
    lock.lock();
    it = pool.live.find(p);
    if (it == pool.live.end()) return;
  }
  CountBlock(it->second.type, it->second.size, -1);
  pool.quarantined[p] = it->second.tag;
  pool.live.erase(it);
  pool.quarantineOrder.push_back(p);
  if (pool.quarantineOrder.size() > kQuarantine) {
    void* oldest = pool.quarantineOrder.front();
    pool.quarantineOrder.pop_front();
    pool.quarantined.erase(oldest);
    free(oldest);
  }
}

}  // namespace

size_t PoolCountOwnedBy(PDRIVER_OBJECT driver, std::string* sample) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  size_t count = 0;
  for (const auto& [address, block] : pool.live) {
    if (block.owner != driver) continue;
    // The count covers all the driver's blocks, while the sample text lists at most four.
    if (count++ < 4 && sample) {
      char text[96];
      snprintf(text, sizeof text, "%s%p (%zu bytes, tag '%s')", sample->empty() ? "" : ", ", address,
               static_cast<size_t>(block.size), TagText(block.tag).c_str());
      *sample += text;
    }
  }
  return count;
}

}  // namespace qk

using namespace qk;

extern "C" {

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  return Allocate(PoolType, NumberOfBytes, Tag, "ExAllocatePoolWithTag", QK_CALLER);
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return Allocate(PoolType, NumberOfBytes, 0x20656E6F /* "none" */, "ExAllocatePool", QK_CALLER);
}

VOID ExFreePoolWithTag(PVOID P, ULONG Tag) { Free(P, true, Tag, "ExFreePoolWithTag", QK_CALLER); }

// Skips the tag check, so it frees blocks of any tag.
VOID ExFreePool(PVOID P) { Free(P, false, 0, "ExFreePool", QK_CALLER); }

}  // extern "C"
