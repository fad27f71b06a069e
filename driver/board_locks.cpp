#include "board_locks.h"

#include "monitor_log.h"

namespace {

constexpr ULONG kAllSlots = (1u << QUILLMX_MAX_BOARDS) - 1;

BOOLEAN blInMask(ULONG dwMask, ULONG dwSlot) { return dwSlot < QUILLMX_MAX_BOARDS && (dwMask >> dwSlot & 1) != 0; }

}  // namespace

BOOLEAN blHoldsBoardSpinLock(TMainExt* lpMainExt, ULONG dwSlot) {
  return __atomic_load_n(&lpMainExt->lpBoardLockOwner[dwSlot], __ATOMIC_RELAXED) == KeGetCurrentThread();
}

TBoardSpinGuard::TBoardSpinGuard(TMainExt* lpMainExt, ULONG dwSlot) : m_lpMainExt(lpMainExt), m_dwSlot(dwSlot) {
  AcquireBoardSpinLock(lpMainExt, dwSlot, &m_Lock);
}

TBoardSpinGuard::~TBoardSpinGuard() { ReleaseBoardSpinLock(m_lpMainExt, m_dwSlot, &m_Lock); }

TBoardPairSpinGuard::TBoardPairSpinGuard(TMainExt* lpMainExt, ULONG dwSlotA, ULONG dwSlotB)
    : m_lpMainExt(lpMainExt), m_dwLow(dwSlotA < dwSlotB ? dwSlotA : dwSlotB), m_dwHigh(dwSlotA < dwSlotB ? dwSlotB : dwSlotA) {
  if (blHoldsBoardSpinLock(lpMainExt, m_dwHigh) && !blHoldsBoardSpinLock(lpMainExt, m_dwLow)) {
    LogPrintf("ERROR>'TBoardPairSpinGuard'. Board %d is taken while board %d is held.", m_dwLow, m_dwHigh);
  }
  AcquireBoardSpinLock(lpMainExt, m_dwLow, &m_LowLock);
  m_HighLock.blTaken = FALSE;
  if (m_dwHigh != m_dwLow) {
    AcquireBoardSpinLock(lpMainExt, m_dwHigh, &m_HighLock);
  }
}

TBoardPairSpinGuard::~TBoardPairSpinGuard() {
  ReleaseBoardSpinLock(m_lpMainExt, m_dwHigh, &m_HighLock);
  ReleaseBoardSpinLock(m_lpMainExt, m_dwLow, &m_LowLock);
}

TAllBoardsSpinGuard::TAllBoardsSpinGuard(TMainExt* lpMainExt) : m_lpMainExt(lpMainExt) {
  for (ULONG i = 1; i < QUILLMX_MAX_BOARDS; ++i) {
    if (blHoldsBoardSpinLock(lpMainExt, i) && !blHoldsBoardSpinLock(lpMainExt, i - 1)) {
      LogPrintf("ERROR>'TAllBoardsSpinGuard'. Board %d is taken while board %d is held.", i - 1, i);
    }
  }
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    AcquireBoardSpinLock(lpMainExt, i, &m_Locks[i]);
  }
}

TAllBoardsSpinGuard::~TAllBoardsSpinGuard() {
  for (ULONG i = QUILLMX_MAX_BOARDS; i-- > 0;) {
    ReleaseBoardSpinLock(m_lpMainExt, i, &m_Locks[i]);
  }
}

TBoardMutexSet::TBoardMutexSet(TMainExt* lpMainExt, ULONG dwSlotMask, ULONG dwHeldSlot)
    : m_lpMainExt(lpMainExt), m_dwMask(dwSlotMask & kAllSlots), m_dwHeld(QUILLMX_MAX_BOARDS), m_blReleasedHeld(FALSE) {
  if (blInMask(m_dwMask, dwHeldSlot)) {
    m_dwHeld = dwHeldSlot;
    m_blReleasedHeld = (m_dwMask & ((1u << dwHeldSlot) - 1)) != 0;
  }
  if (m_blReleasedHeld) {
    ExReleaseFastMutex(&lpMainExt->fmBoard[m_dwHeld]);
  }
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    if (blTakenHere(i)) {
      ExAcquireFastMutex(&lpMainExt->fmBoard[i]);
    }
  }
}

TBoardMutexSet::~TBoardMutexSet() {
  for (ULONG i = QUILLMX_MAX_BOARDS; i-- > 0;) {
    if (blTakenHere(i)) {
      ExReleaseFastMutex(&m_lpMainExt->fmBoard[i]);
    }
  }
  if (m_blReleasedHeld) {
    ExAcquireFastMutex(&m_lpMainExt->fmBoard[m_dwHeld]);
  }
}

BOOLEAN TBoardMutexSet::blTakenHere(ULONG dwSlot) const {
  return blInMask(m_dwMask, dwSlot) && (dwSlot != m_dwHeld || m_blReleasedHeld);
}
