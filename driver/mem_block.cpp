#include "mem_block.h"

namespace {

// No index reaches size + 1, so this value cannot be mistaken for a staged end.
constexpr ULONG kNothingStaged(const TMemBlock* lpRing) { return lpRing->dwSize + 1; }

ULONG dwLoad(const ULONG* lpdwIndex) { return __atomic_load_n(lpdwIndex, __ATOMIC_ACQUIRE); }
void Store(ULONG* lpdwIndex, ULONG dwValue) { __atomic_store_n(lpdwIndex, dwValue, __ATOMIC_RELEASE); }

ULONG dwDistance(const TMemBlock* lpRing, ULONG dwFrom, ULONG dwTo) {
  // Adding the size first keeps the unsigned difference from going below zero: with size 16, from
  // 14 to 3 is (3 + 16 - 14) % 16 = 5.
  return (dwTo + lpRing->dwSize - dwFrom) % lpRing->dwSize;
}

// Copies with wrap-around, from or to the ring.
void CopyIn(TMemBlock* lpRing, ULONG dwAt, const void* lpData, ULONG dwCount) {
  // With size 16, 5 bytes at index 14 split into 2 at the end and 3 at the start; without a wrap
  // the second copy has length 0.
  const ULONG dwFirst = dwCount < lpRing->dwSize - dwAt ? dwCount : lpRing->dwSize - dwAt;
  RtlCopyMemory(lpRing->lpbBuffer + dwAt, lpData, dwFirst);
  RtlCopyMemory(lpRing->lpbBuffer, static_cast<const UCHAR*>(lpData) + dwFirst, dwCount - dwFirst);
}

void CopyOut(const TMemBlock* lpRing, ULONG dwAt, void* lpOut, ULONG dwCount) {
  const ULONG dwFirst = dwCount < lpRing->dwSize - dwAt ? dwCount : lpRing->dwSize - dwAt;
  RtlCopyMemory(lpOut, lpRing->lpbBuffer + dwAt, dwFirst);
  RtlCopyMemory(static_cast<UCHAR*>(lpOut) + dwFirst, lpRing->lpbBuffer, dwCount - dwFirst);
}

}  // namespace

ULONG dwOpenMemBlock(TMemBlock* lpRing, ULONG dwSize) {
  RtlZeroMemory(lpRing, sizeof(*lpRing));
  // One byte stays free, so a ring of size 1 could hold nothing.
  if (dwSize < 2) {
    return 0;
  }
  PHYSICAL_ADDRESS paLowest{}, paHighest{}, paBoundary{};
  paHighest.QuadPart = 0xFFFFFFFF;
  lpRing->lpbBuffer =
      static_cast<PUCHAR>(MmAllocateContiguousMemorySpecifyCache(dwSize, paLowest, paHighest, paBoundary, MmCached));
  if (lpRing->lpbBuffer == nullptr) {
    return 0;
  }
  lpRing->dwSize = dwSize;
  // Must follow the size, from which the marker is computed; the zero left by the clearing would
  // be a valid staged end.
  lpRing->dwStaged = kNothingStaged(lpRing);
  return dwSize;
}

void CloseMemBlock(TMemBlock* lpRing) {
  if (lpRing->lpbBuffer != nullptr) {
    MmFreeContiguousMemory(lpRing->lpbBuffer);
  }
  RtlZeroMemory(lpRing, sizeof(*lpRing));
}

TMemBlock DetachMemBlock(TMemBlock* lpRing) {
  const TMemBlock mbDetached = *lpRing;
  RtlZeroMemory(lpRing, sizeof(*lpRing));
  return mbDetached;
}

ULONG dwGetMemBlockUsed(const TMemBlock* lpRing) {
  if (lpRing->lpbBuffer == nullptr) {
    return 0;
  }
  return dwDistance(lpRing, dwLoad(&lpRing->dwRead), dwLoad(&lpRing->dwWrite));
}

ULONG dwGetMemBlockFree(const TMemBlock* lpRing) {
  if (lpRing->lpbBuffer == nullptr) {
    return 0;
  }
  // Counted from the staged end, and including the byte that must stay free. The write therefore
  // refuses a count equal to this value: an empty ring of 16 reports 16 and takes at most 15.
  const ULONG dwEnd = lpRing->dwStaged != kNothingStaged(lpRing) ? lpRing->dwStaged : lpRing->dwWrite;
  return lpRing->dwSize - dwDistance(lpRing, dwLoad(&lpRing->dwRead), dwEnd);
}

ULONG _dwWriteMemBlock(TMemBlock* lpRing, const void* lpData, ULONG dwCount, ULONG dwCommit) {
  if (lpRing == nullptr || lpRing->lpbBuffer == nullptr || lpData == nullptr) {
    return 0;
  }
  if (dwGetMemBlockFree(lpRing) <= dwCount) {
    return 0;
  }
  const ULONG dwStart = lpRing->dwStaged != kNothingStaged(lpRing) ? lpRing->dwStaged : lpRing->dwWrite;
  CopyIn(lpRing, dwStart, lpData, dwCount);
  const ULONG dwEnd = (dwStart + dwCount) % lpRing->dwSize;
  if (dwCommit != 0) {
    lpRing->dwStaged = kNothingStaged(lpRing);
    // This one store makes the staged bytes and the new ones visible together, after all of them
    // have been copied.
    Store(&lpRing->dwWrite, dwEnd);
  } else {
    lpRing->dwStaged = dwEnd;
  }
  return dwCount;
}

void DiscardStagedMemBlock(TMemBlock* lpRing) {
  if (lpRing->lpbBuffer != nullptr) {
    lpRing->dwStaged = kNothingStaged(lpRing);
  }
}

ULONG ReadMemBlock(TMemBlock* lpRing, void* lpOut, ULONG dwCount, BOOLEAN blExact) {
  if (lpRing == nullptr || lpRing->lpbBuffer == nullptr) {
    return 0;
  }
  const ULONG dwRead = lpRing->dwRead;
  const ULONG dwUsed = dwGetMemBlockUsed(lpRing);
  if (!blExact) {
    const ULONG dwTaken = dwCount < dwUsed ? dwCount : dwUsed;
    if (lpOut != nullptr) {
      CopyOut(lpRing, dwRead, lpOut, dwTaken);
    }
    return dwTaken;
  }
  if (dwUsed < dwCount) {
    return 0;
  }
  if (lpOut != nullptr) {
    CopyOut(lpRing, dwRead, lpOut, dwCount);
  }
  // Stored after the copy, because the writer may reuse these bytes as soon as it sees the new
  // index.
  Store(&lpRing->dwRead, (dwRead + dwCount) % lpRing->dwSize);
  return dwCount;
}

BOOLEAN blPeekMemBlockLength(TMemBlock* lpRing, PULONG lpdwLength) {
  return ReadMemBlock(lpRing, lpdwLength, sizeof(ULONG), FALSE) == sizeof(ULONG);
}

BOOLEAN blPeekMemBlockAt(const TMemBlock* lpRing, ULONG dwOffset, void* lpOut, ULONG dwCount) {
  if (lpRing == nullptr || lpRing->lpbBuffer == nullptr || dwGetMemBlockUsed(lpRing) < dwOffset + dwCount) {
    return FALSE;
  }
  CopyOut(lpRing, (lpRing->dwRead + dwOffset) % lpRing->dwSize, lpOut, dwCount);
  return TRUE;
}

void EmptyMemBlock(TMemBlock* lpRing) {
  if (lpRing->lpbBuffer != nullptr) {
    // Moves the read index, so this belongs to the reader's side; staged bytes stay staged.
    Store(&lpRing->dwRead, dwLoad(&lpRing->dwWrite));
  }
}
