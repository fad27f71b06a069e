// MDLs. A user buffer is probed by copying it from the owning process into a kernel
// buffer (the pages' "system address"); unlocking copies it back for write and modify
// access. Buffers in the kernel's own memory are described in place.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "kernel.h"
#include "qk/probe.h"

namespace qk {
namespace {

// Backs MDLs with private copies of user memory and a table that remembers who allocated each one.
// IoAllocateMdl enters an MDL in the table, ProbeAndLockPages attaches a copy, the mapping calls
// hand that copy out, and MmUnlockPages writes it back if needed and drops it. The stage an MDL
// has reached is kept in its own MdlFlags while the copy's pointer is kept in the table, so the
// two must change together. The mutex guards the table only and is not held while bytes are
// copied.
struct MdlState {
  PDRIVER_OBJECT owner;
  // Captured at allocation, so locking and unlocking copy against this process whichever thread
  // calls them.
  _EPROCESS* process;
  void* copy;  // the kernel copy of a locked user buffer
  LOCK_OPERATION operation;
};

struct MdlTable {
  std::mutex mutex;
  std::unordered_map<PMDL, MdlState> mdls;
};

MdlTable& Table() {
  // Never destroyed, so calls made while static objects are torn down at exit still find a table.
  static MdlTable* table = new MdlTable;
  return *table;
}

PVOID VirtualAddressOf(PMDL mdl) { return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset; }

// Copies the entry out, so that the caller can go on to slow copying without holding the mutex.
bool Lookup(PMDL mdl, MdlState* state) {
  MdlTable& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.mdls.find(mdl);
  if (it == t.mdls.end()) return false;
  *state = it->second;
  return true;
}

// Overwrites the recorded pointer without freeing it; MmUnlockPages frees the buffer first.
void SetCopy(PMDL mdl, void* copy, LOCK_OPERATION operation) {
  MdlTable& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.mdls.find(mdl);
  if (it == t.mdls.end()) return;
  it->second.copy = copy;
  it->second.operation = operation;
}

}  // namespace

size_t MdlCountOwnedBy(PDRIVER_OBJECT driver) {
  MdlTable& t = Table();
  std::lock_guard lock(t.mutex);
  size_t count = 0;
  for (const auto& [mdl, state] : t.mdls) count += state.owner == driver;
  return count;
}

NTSTATUS ProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE, LOCK_OPERATION operation) {
  MdlState state{};
  if (!Lookup(mdl, &state)) return STATUS_INVALID_PARAMETER;
  // Memory described in place needs no copy, so there is nothing to lock.
  if (mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) return STATUS_SUCCESS;
  if (mdl->MdlFlags & MDL_PAGES_LOCKED) {
    VerifierReportViolation(VerifierCheck::MdlMisuse, "MmProbeAndLockPages", nullptr, "the pages are locked already");
    return STATUS_INVALID_PARAMETER;
  }
  // malloc(0) may return null, which would look like exhaustion, so an empty MDL asks for one
  // byte.
  void* copy = malloc(mdl->ByteCount ? mdl->ByteCount : 1);
  if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
  PVOID va = VirtualAddressOf(mdl);
  bool ok = ProcessRead(state.process, va, copy, mdl->ByteCount);
  // Writing back the bytes just read leaves the contents as they were, but makes a range that
  // cannot be written fail here and not at unlock.
  if (ok && operation != IoReadAccess) ok = ProcessWrite(state.process, va, copy, mdl->ByteCount);
  if (!ok) {
    free(copy);
    return STATUS_ACCESS_VIOLATION;
  }
  // Recorded only after both probes pass, so a failed lock leaves the MDL as it was.
  SetCopy(mdl, copy, operation);
  mdl->MdlFlags |= MDL_PAGES_LOCKED | (operation != IoReadAccess ? MDL_WRITE_OPERATION : 0);
  return STATUS_SUCCESS;
}

}  // namespace qk

using namespace qk;

extern "C" {

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN, PIRP Irp) {
  if (VerifierIrqlAbove(DISPATCH_LEVEL, "IoAllocateMdl", QK_CALLER)) return nullptr;
  auto* mdl = static_cast<PMDL>(calloc(1, sizeof(MDL)));
  if (!mdl) return nullptr;
  mdl->Size = sizeof(MDL);
  mdl->StartVa = PAGE_ALIGN(VirtualAddress);
  mdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
  mdl->ByteCount = Length;
  mdl->Process = Self().process ? Self().process : ProcessSystem();
  {
    MdlTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.mdls[mdl] = MdlState{Self().driver, mdl->Process, nullptr, IoReadAccess};
  }
  Live().mdls++;
  if (Irp) {
    if (!SecondaryBuffer || !Irp->MdlAddress) {
      Irp->MdlAddress = mdl;
    } else {
      PMDL last = Irp->MdlAddress;
      while (last->Next) last = last->Next;
      last->Next = mdl;
    }
  }
  return mdl;
}

VOID IoFreeMdl(PMDL Mdl) {
  MdlState state{};
  {
    MdlTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.mdls.find(Mdl);
    if (it == t.mdls.end()) {
      VerifierReportViolation(VerifierCheck::MdlMisuse, "IoFreeMdl", QK_CALLER, "not an allocated MDL (freed twice?)");
      return;
    }
    state = it->second;
    t.mdls.erase(it);
  }
  Live().mdls--;
  if (Mdl->MdlFlags & MDL_PAGES_LOCKED) {
    VerifierReportViolation(VerifierCheck::MdlMisuse, "IoFreeMdl", QK_CALLER, "the MDL's pages are still locked");
  }
  free(state.copy);
  free(Mdl);
}

VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList) {
  MemoryDescriptorList->MappedSystemVa = VirtualAddressOf(MemoryDescriptorList);
  MemoryDescriptorList->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

// Failure reaches the driver as a thrown Fault, since the routine returns no status.
VOID MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation) {
  NTSTATUS status = ProbeAndLockPages(MemoryDescriptorList, AccessMode, Operation);
  if (!NT_SUCCESS(status)) throw Fault{status};
}

VOID MmUnlockPages(PMDL MemoryDescriptorList) {
  MdlState state{};
  if (!Lookup(MemoryDescriptorList, &state) || !(MemoryDescriptorList->MdlFlags & MDL_PAGES_LOCKED)) {
    VerifierReportViolation(VerifierCheck::MdlMisuse, "MmUnlockPages", QK_CALLER, "the pages are not locked");
    return;
  }
  // After a read lock, changes the driver made to the copy never reach the process.
  if (state.operation != IoReadAccess)
    ProcessWrite(state.process, VirtualAddressOf(MemoryDescriptorList), state.copy, MemoryDescriptorList->ByteCount);
  free(state.copy);
  SetCopy(MemoryDescriptorList, nullptr, IoReadAccess);
  // The mapped flag goes too, or MmGetSystemAddressForMdlSafe would take its shortcut and not
  // report the missing lock.
  MemoryDescriptorList->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_WRITE_OPERATION | MDL_MAPPED_TO_SYSTEM_VA);
  MemoryDescriptorList->MappedSystemVa = nullptr;
}

// Allocates nothing: repeated mappings of one lock return the same copy.
PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, MEMORY_CACHING_TYPE,
                                   PVOID, ULONG, ULONG) {
  if (MemoryDescriptorList->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) return MemoryDescriptorList->MappedSystemVa;
  MdlState state{};
  if (!Lookup(MemoryDescriptorList, &state) || !(MemoryDescriptorList->MdlFlags & MDL_PAGES_LOCKED)) {
    VerifierReportViolation(VerifierCheck::MdlMisuse, "MmMapLockedPagesSpecifyCache", QK_CALLER,
                            "the pages are not locked");
    return nullptr;
  }
  if (AccessMode != KernelMode) return nullptr;
  MemoryDescriptorList->MappedSystemVa = state.copy;
  MemoryDescriptorList->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return state.copy;
}

PVOID MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode) {
  return MmMapLockedPagesSpecifyCache(MemoryDescriptorList, AccessMode, MmCached, nullptr, 0, NormalPagePriority);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority) {
  if (Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return Mdl->MappedSystemVa;
  return MmMapLockedPagesSpecifyCache(Mdl, KernelMode, MmCached, nullptr, 0, Priority);
}

// The copy lives on until unlock, so mapping again gives the same address.
VOID MmUnmapLockedPages(PVOID, PMDL MemoryDescriptorList) {
  if (MemoryDescriptorList->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) return;
  MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}

}  // extern "C"
