#include "conferences.h"

void RemoveBoardFromGlobalConferences(TMainExt* lpMainExt, ULONG dwSlot) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
}

void CloseLineConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
}
