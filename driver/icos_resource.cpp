#include "icos_resource.h"

#include <quill/command_word.h>

#include "command_queue.h"

namespace {

constexpr ULONG kEchoBlockParam = 0x03;

NTSTATUS dwQueueOne(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwOpcode, ULONG dwParam) {
  const ULONG dwWord = LINE_COMMAND(dwOpcode, dwParam, dwLine);
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, &dwWord, 1);
}

}  // namespace

NTSTATUS dwSetLineIcosResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blAttach) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
  UNREFERENCED_PARAMETER(blAttach);
  return STATUS_SUCCESS;
}

NTSTATUS dwSendEchoCancellerParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLineParameters& Params = lpMainExt->Boards[dwSlot].Lines[dwLine].Params;
  const BOOLEAN blOn = Params.dwEchoCanceller != 0;
  NTSTATUS dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, 0xAF, blOn ? 1 : 0);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, 0x88, blOn ? Params.dwResidualEcho : 0);
  }
  if (!NT_SUCCESS(dwStatus) || !blOn) {
    return dwStatus;
  }
  const ULONG adwBlock[2] = {
      LINE_COMMAND(0x41, kEchoBlockParam, dwLine),
      (Params.dwNoiseThreshold & 0xFF) << 16 | (static_cast<ULONG>(Params.iNoiseLevel) & 0xFF) << 8 |
          (Params.dwNoiseType & 0xFF)};
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwBlock, 2);
}

ULONG dwGetAonCommandMode(ULONG dwMode) {
  return dwMode == AON_MODE_FSK_ALWAYS ? AON_MODE_FSK_ALWAYS_COMMAND : dwMode;
}

NTSTATUS dwResendAonParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLineParameters& Params = lpMainExt->Boards[dwSlot].Lines[dwLine].Params;
  NTSTATUS dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, 0xA6, dwGetAonCommandMode(Params.dwAonMode));
  if (Params.dwAonMode != 1 && Params.dwAonMode != 2) {
    return dwStatus;
  }
  const ULONG adwValues[4][2] = {{0xAB, Params.dwAonAmplitude},
                                 {0xAC, Params.dwAonDelay},
                                 {0xAD, Params.dwAonDuration},
                                 {0xAE, Params.dwAonRetries}};
  for (ULONG i = 0; i < 4 && NT_SUCCESS(dwStatus); ++i) {
    dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, adwValues[i][0], adwValues[i][1]);
  }
  return dwStatus;
}

NTSTATUS dwResendRecordParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLineParameters& Params = lpMainExt->Boards[dwSlot].Lines[dwLine].Params;
  const ULONG adwValues[8][2] = {{0xB3, Params.dwRecordGain},        {0xA1, Params.dwAgcRange},
                                 {0xA2, Params.dwAgcTime},           {0x8C, Params.dwAgcNoiseThreshold},
                                 {0xBF, Params.dwVoxOn},             {0x99, Params.dwVoxLevel},
                                 {0x9A, Params.dwVoxTime},           {0x8D, Params.dwDtmfFiltering}};
  NTSTATUS dwStatus = STATUS_SUCCESS;
  for (ULONG i = 0; i < 8 && NT_SUCCESS(dwStatus); ++i) {
    dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, adwValues[i][0], adwValues[i][1]);
  }
  return dwStatus;
}
