// Receipts of a line's voice resource: a block of silence while VOX is on (type 0x06),
// recorded voice or fax data (0x02) and the fax transmit credit (0x09).
#include <quill/log_records.h>

#include "fax_engine.h"
#include "line_params.h"
#include "line_receipt_handlers.h"
#include "line_status_bits.h"
#include "monitor_log.h"
#include "voice_devices.h"
#include "voice_engine.h"

namespace {

// VOX samples one block of the record codec stands for; 0 for other modes.
ULONG dwVoxBlockSamples(ULONG dwRecMode) {
  if (dwRecMode >= 1 && dwRecMode <= 5) {
    return 160;
  }
  if (dwRecMode == 6) {
    return 80;
  }
  return dwRecMode == 7 || dwRecMode == 8 ? 240 : 0;
}

constexpr ULONG kVoxModeSilence = 2;

}  // namespace

void DispatchSilenceReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TLineStatus* lpStatus = &lpLine->Status;
  if ((lpStatus->dwState & LINE_STATUS_VOX) == 0) {
    WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_VOICE_RECEIPT, dwSlot, 0, dwLine, lpReceipt->lpdwPacket,
                       (lpReceipt->dwPacketBytes + 3) / 4);
    LogPrintf("DEBUG> ^ VOX state BEGIN on Line=%d", dwLine);
  }
  if ((lpStatus->dwState & LINE_STATUS_ACTIVE) == 0) {
    return;
  }
  SetLineBits(lpStatus, LINE_STATUS_VOX);
  // The VOX block count lives in the status block's word 24.
  if (lpStatus->dwEvent22Value == 0) {
    lpLine->VoxMode = kVoxModeSilence;
  }
  ++lpStatus->dwEvent22Value;
  lpLine->dwSampleCount += dwVoxBlockSamples(lpLine->dwRecMode);
  if (lpLine->VoxMode != 0) {
    WakeVoiceDeviceReader(lpMainExt, lpLine, FALSE);
  }
}

void DispatchVoiceDataReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if ((lpLine->Status.dwState & LINE_STATUS_VOX) != 0) {
    LogPrintf("DEBUG> VOX state END of Line=%d", dwLine);
  }
  if (lpLine->dwRecMode == RECORD_MODE_NONE) {
    return;
  }
  if (lpLine->dwCurRecMode == RECORD_MODE_FAX_RECEIVE) {
    DispatchFaxRxMessage(lpMainExt, dwSlot, dwLine, lpReceipt);
  } else if (lpLine->dwCurRecMode == RECORD_MODE_FAX_TRANSMIT) {
    DispatchFaxTxMessage(lpMainExt, dwSlot, dwLine, lpReceipt);
  } else {
    WriteVoiceBlock(lpMainExt, dwSlot, dwLine, lpReceipt->lpdwWords, (lpReceipt->dwBytes + 3) / 4);
  }
}

void DispatchFaxCreditReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  if (lpMainExt->Boards[dwSlot].Lines[dwLine].dwCurRecMode == RECORD_MODE_FAX_TRANSMIT) {
    SendFaxTxData(lpMainExt, dwSlot, dwLine, lpReceipt);
  }
}
