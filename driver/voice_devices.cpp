#include "voice_devices.h"

NTSTATUS dwCreateLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  return STATUS_SUCCESS;
}

void DeleteLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot) {
  for (TLine& Line : lpMainExt->Boards[dwSlot].Lines) {
    Line.lpVoiceDevice = nullptr;
  }
}

void WakeVoiceDeviceReader(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(lpLine);
  UNREFERENCED_PARAMETER(blTest);
}

void WakeVoiceDeviceWriter(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(lpLine);
  UNREFERENCED_PARAMETER(blTest);
}
