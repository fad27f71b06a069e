#include "e1_raw.h"

void DeleteE1RawDevice(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  lpBoard->bE1RawOpen = 0;
  lpBoard->bE1RawMode = 0;
  CloseMemBlock(&lpBoard->mbE1RawTx);
  CloseMemBlock(&lpBoard->mbE1RawRx);
}

void CompleteE1RawPendingRead(TMainExt* lpMainExt, ULONG dwSlot) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
}
