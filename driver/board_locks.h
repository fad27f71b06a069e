// Scoped board locks: one board's spin lock, two boards' spin locks, every board's spin
// lock, and several boards' fast mutexes.
//
// Lock order across boards (the board locks sit at 5 and 8 of the order in driver_state.h):
//   - fast mutexes of several boards: in board-handle order (TBoardMutexSet); a request that
//     holds its own board's mutex lets it go and takes it again in its place in the order
//   - spin locks of two boards: the lower handle first (TBoardPairSpinGuard); a path that
//     holds the higher one alone never takes the lower
//   - every board's spin lock: handle 0 to 15 (TAllBoardsSpinGuard). The DPC holds them all
//     for its passes, so that a hang-up may reach the partner board of a link or a
//     conference; the global conference records change only with all of them held
// A thread that already holds a board's spin lock goes on without taking it again.
#pragma once

#include <wdm.h>

#include "board_checks.h"
#include "driver_state.h"

// TRUE when the calling thread holds the slot's spin lock.
BOOLEAN blHoldsBoardSpinLock(TMainExt* lpMainExt, ULONG dwSlot);

class TBoardSpinGuard {
 public:
  TBoardSpinGuard(TMainExt* lpMainExt, ULONG dwSlot);
  ~TBoardSpinGuard();
  TBoardSpinGuard(const TBoardSpinGuard&) = delete;
  TBoardSpinGuard& operator=(const TBoardSpinGuard&) = delete;

 private:
  TMainExt* m_lpMainExt;
  ULONG m_dwSlot;
  TBoardSpinLock m_Lock;
};

// Both slots' spin locks, the lower handle first; one take when both are the same slot.
class TBoardPairSpinGuard {
 public:
  TBoardPairSpinGuard(TMainExt* lpMainExt, ULONG dwSlotA, ULONG dwSlotB);
  ~TBoardPairSpinGuard();
  TBoardPairSpinGuard(const TBoardPairSpinGuard&) = delete;
  TBoardPairSpinGuard& operator=(const TBoardPairSpinGuard&) = delete;

 private:
  TMainExt* m_lpMainExt;
  ULONG m_dwLow;
  ULONG m_dwHigh;
  TBoardSpinLock m_LowLock;
  TBoardSpinLock m_HighLock;
};

// Every slot's spin lock, handle 0 first.
class TAllBoardsSpinGuard {
 public:
  explicit TAllBoardsSpinGuard(TMainExt* lpMainExt);
  ~TAllBoardsSpinGuard();
  TAllBoardsSpinGuard(const TAllBoardsSpinGuard&) = delete;
  TAllBoardsSpinGuard& operator=(const TAllBoardsSpinGuard&) = delete;

 private:
  TMainExt* m_lpMainExt;
  TBoardSpinLock m_Locks[QUILLMX_MAX_BOARDS];
};

// The fast mutexes of the slots in the mask (bit n = slot n), in handle order. dwHeldSlot
// names a slot whose mutex the caller holds already (QUILLMX_MAX_BOARDS: none); when a
// lower slot is in the mask it is let go first and taken again in its place, and after the
// set it is held again on its own. Boards may have closed meanwhile: the caller checks
// the boards it works on (blReleasedHeld says whether its own mutex was let go).
class TBoardMutexSet {
 public:
  TBoardMutexSet(TMainExt* lpMainExt, ULONG dwSlotMask, ULONG dwHeldSlot);
  ~TBoardMutexSet();
  TBoardMutexSet(const TBoardMutexSet&) = delete;
  TBoardMutexSet& operator=(const TBoardMutexSet&) = delete;
  BOOLEAN blReleasedHeld() const { return m_blReleasedHeld; }

 private:
  BOOLEAN blTakenHere(ULONG dwSlot) const;

  TMainExt* m_lpMainExt;
  ULONG m_dwMask;
  ULONG m_dwHeld;
  BOOLEAN m_blReleasedHeld;
};
