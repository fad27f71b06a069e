#include "voice_engine.h"

NTSTATUS dwStartLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
  UNREFERENCED_PARAMETER(dwMode);
  return STATUS_SUCCESS;
}

void StopLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
}

void ReleaseLineVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
}

void ClearLineGsmStaging(TLine* lpLine) { UNREFERENCED_PARAMETER(lpLine); }

void WriteVoiceBlock(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwReceipt, ULONG dwWords) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
  UNREFERENCED_PARAMETER(lpdwReceipt);
  UNREFERENCED_PARAMETER(dwWords);
}
