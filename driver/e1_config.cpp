#include "e1_config.h"

NTSTATUS dwSetE1STS(TMainExt* lpMainExt, ULONG dwSlot) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  return STATUS_SUCCESS;
}

NTSTATUS dwInitE1ByDefault(TMainExt* lpMainExt, ULONG dwSlot) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  return STATUS_SUCCESS;
}
