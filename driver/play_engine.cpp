#include "play_engine.h"

void dwPumpPlayBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(lpLine);
  UNREFERENCED_PARAMETER(dwDue);
}

void dwPumpIsdnmEmulationBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(lpLine);
  UNREFERENCED_PARAMETER(dwDue);
}
