#include "board_lifetime.h"

#include "board_interrupt.h"
#include "voice_devices.h"

void AcquireBoardLifetime(TMainExt* lpMainExt) {
  KeWaitForSingleObject(&lpMainExt->evBoardLifetime, Executive, KernelMode, FALSE, nullptr);
}

void ReleaseBoardLifetime(TMainExt* lpMainExt) {
  DisconnectRetiredInterrupt(lpMainExt);
  DeleteRetiredVoiceDevices(lpMainExt);
  if (lpMainExt->bHandOverPending) {
    lpMainExt->bHandOverPending = 0;
    HandOverInterrupt(lpMainExt);
  }
  KeSetEvent(&lpMainExt->evBoardLifetime, IO_NO_INCREMENT, FALSE);
}
