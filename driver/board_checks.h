// Board checks used by every request that names a board, and the board spin lock.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Handle below 16 and slot not free, else 0xC0000008; takes no lock.
NTSTATUS dwCheckBoardHandle(TMainExt* lpMainExt, ULONG dwHandle);
// Takes the board's fast mutex (handle below 16, else 0xC0000008); a free slot releases it
// again and answers 0xC0000008. On success the caller holds the mutex.
NTSTATUS dwIoctlLockBoard(TMainExt* lpMainExt, ULONG dwHandle, TBoard** lppBoard);
// dwIoctlLockBoard, then the line below dwMaxLines (0xC000000D) and not locked (0xC0000055);
// any failure releases the mutex.
NTSTATUS dwIoctlLockBoardLine(TMainExt* lpMainExt, ULONG dwHandle, ULONG dwLine, TBoard** lppBoard,
                              TLine** lppLine);
// Line below dwMaxLines (0xC000000D) and not locked (0xC0000055); no lock.
NTSTATUS dwCheckLineNotLocked(const TBoard* lpBoard, ULONG dwLine);
// May the line be linked to another: 0xC00000AF when not.
NTSTATUS dwCheckLineConnectable(const TBoard* lpBoard, ULONG dwLine);
// Releases the fast mutex of the board's slot, found by the record's place in the slot
// array, so that a board closed meanwhile (handle already cleared) is released too.
void IoctlUnlockBoardByPtr(TMainExt* lpMainExt, TBoard* lpBoard);

// The board's in-stack queued spin lock. Ownership is tracked per thread: a thread that
// already holds the slot's lock goes on without taking it again, every other caller (the
// DPC serving another board, a cancel routine) takes it.
struct TBoardSpinLock {
  KLOCK_QUEUE_HANDLE hLock;
  BOOLEAN blTaken;
};
void AcquireBoardSpinLock(TMainExt* lpMainExt, ULONG dwSlot, TBoardSpinLock* lpLock);
void ReleaseBoardSpinLock(TMainExt* lpMainExt, ULONG dwSlot, TBoardSpinLock* lpLock);

// The slot index of a board record; QUILLMX_MAX_BOARDS when it is not one of the slots.
ULONG dwGetBoardSlot(const TMainExt* lpMainExt, const TBoard* lpBoard);
