#include "line_links.h"

void ReleaseLineLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
}
