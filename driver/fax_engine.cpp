#include "fax_engine.h"

void DispatchFaxReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwReceipt, ULONG dwWords) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
  UNREFERENCED_PARAMETER(lpdwReceipt);
  UNREFERENCED_PARAMETER(dwWords);
}
