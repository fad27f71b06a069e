#include "conferences.h"

void RemoveBoardFromGlobalConferences(TMainExt* lpMainExt, ULONG dwSlot) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
}
