// The board-lifetime lock. Board open and close, direct open and close, interrupt start and
// stop and the last close's shutdown hold it. Their steps under the fast mutexes decide and
// take things out of the driver's records; what must run at PASSIVE_LEVEL (connecting and
// disconnecting the interrupt, creating and deleting voice devices) runs with every fast
// mutex released and this lock still held, so that no other open or close meets a slot or
// an interrupt half made or half gone.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// PASSIVE_LEVEL, no fast mutex held.
void AcquireBoardLifetime(TMainExt* lpMainExt);
// Finishes what the locked steps left (a retired interrupt disconnected, retired voice
// devices deleted, the interrupt moved on when its owner closed) and lets the lock go.
// PASSIVE_LEVEL, no fast mutex held.
void ReleaseBoardLifetime(TMainExt* lpMainExt);

class TBoardLifetime {
 public:
  explicit TBoardLifetime(TMainExt* lpMainExt) : m_lpMainExt(lpMainExt) { AcquireBoardLifetime(lpMainExt); }
  ~TBoardLifetime() { ReleaseBoardLifetime(m_lpMainExt); }
  TBoardLifetime(const TBoardLifetime&) = delete;
  TBoardLifetime& operator=(const TBoardLifetime&) = delete;

 private:
  TMainExt* m_lpMainExt;
};
