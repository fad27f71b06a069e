#include "icos_resource.h"

#include <quill/command_word.h>

#include "board_checks.h"
#include "command_queue.h"
#include "conferences.h"
#include "line_params.h"
#include "tsp_resources.h"

namespace {

constexpr ULONG kH100ToneValue = 2;  // the tone detector among an H.100 line's interface values
constexpr ULONG kEchoBlockParam = 0x03;
constexpr ULONG kAttachCommand = 0xCF800004;
constexpr ULONG kDetachCommand = 0xCF000001;
constexpr ULONG kIcosInterface = 1;
constexpr ULONG kIcosEcho = 2;
constexpr ULONG kIcosDtmf = 4;
constexpr ULONG kIcosTone8 = 8;
constexpr ULONG kIcosTone16 = 16;
constexpr ULONG kIcosCallerIdShort = 32;
constexpr ULONG kIcosCallerIdFsk = 64;

NTSTATUS dwQueueOne(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwOpcode, ULONG dwParam) {
  const ULONG dwWord = LINE_COMMAND(dwOpcode, dwParam, dwLine);
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, &dwWord, 1);
}

// Each row is {opcode, value}. Sending stops at the first refused command, but the rows before it
// stay queued, so a failure can leave the settings partly updated.
NTSTATUS dwQueueValues(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG (*lpadwValues)[2], ULONG dwCount) {
  NTSTATUS dwStatus = STATUS_SUCCESS;
  for (ULONG i = 0; i < dwCount && NT_SUCCESS(dwStatus); ++i) {
    dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, lpadwValues[i][0], lpadwValues[i][1]);
  }
  return dwStatus;
}

BOOLEAN blIsExchangeKind(BYTE bKind) { return bKind == LINE_KIND_FXOM || bKind == LINE_KIND_FXO; }

// Calling this on a line without a resource does nothing and succeeds, so callers need not test
// dwIcos first.
NTSTATUS dwDetachIcos(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (lpLine->dwIcos == 0) {
    return STATUS_SUCCESS;
  }
  const ULONG adwOff[3][2] = {{0xAF, 0}, {0x88, 0}, {0xA9, 0}};
  // The result is not used: the detach below goes ahead even when the queue refuses one of these
  // switch-off commands.
  dwQueueValues(lpMainExt, dwSlot, dwLine, adwOff, 3);
  TBoardSpinLock Lock;
  // The lock spans the command, the budget release and the clearing of dwIcos, so that code
  // holding it sees either the whole resource or none.
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  const ULONG adwDetach[2] = {kDetachCommand, dwLine};
  const NTSTATUS dwStatus = dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwDetach, 2);
  // The budget entry is closed whatever the queue answered. An error returned from here therefore
  // still means that the line no longer holds a resource.
  TspCloseIcos(lpMainExt, dwSlot, dwLine);
  lpLine->dwIcos = 0;
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwStatus;
}

NTSTATUS dwAttachIcos(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMask) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  // This status stands if no DSP has room and lpTspOpenIcos returns null.
  NTSTATUS dwStatus = STATUS_DEVICE_NOT_READY;
  if (const TTspResourse* lpDescriptor = lpTspOpenIcos(lpMainExt, dwSlot, dwLine, dwMask)) {
    lpLine->dwIcos = dwMask;
    // The third word packs the place of the resource: mez_num in the upper half and slot in the
    // lower. For example, mez_num 1 and slot 5 give 0x00010005.
    const ULONG adwAttach[5] = {kAttachCommand, dwLine,
                                static_cast<ULONG>(lpDescriptor->mez_num) << 16 | lpDescriptor->slot, 0, dwMask};
    dwStatus = dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwAttach, 5);
    // If the queue refuses the attach, the budget entry is given back and dwIcos cleared;
    // otherwise the line would look attached and keep its charge.
    if (!NT_SUCCESS(dwStatus)) {
      TspCloseIcos(lpMainExt, dwSlot, dwLine);
      lpLine->dwIcos = 0;
    }
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwStatus;
}

NTSTATUS dwResendAfterAttach(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const NTSTATUS dwStatus = dwResendIcosParams(lpMainExt, dwSlot, dwLine);
  return NT_SUCCESS(dwStatus) ? dwResendAccuParams(lpMainExt, dwSlot, dwLine) : dwStatus;
}

}  // namespace

ULONG dwGetLinePropertyMask(const TLine* lpLine) {
  const BYTE bKind = lpLine->bKind;
  if (bKind == LINE_KIND_ISDNM) {
    return 0;
  }
  const ULONG dwInterface = bKind == LINE_KIND_H100 && lpLine->Params.dwLevelMode == 0 ? 0 : kIcosInterface;
  if (blIsExchangeKind(bKind) && (lpLine->Status.dwState & LINE_STATUS_ACTIVE) == 0) {
    const ULONG dwAon = lpLine->Params.dwAonMode;
    if (dwAon == AON_MODE_OFF) {
      return 0;
    }
    return dwInterface | (dwAon < AON_MODE_FSK ? kIcosCallerIdShort : kIcosCallerIdFsk);
  }
  ULONG dwMask = dwInterface;
  const ULONG dwHardware = lpLine->dwHardwareMask;
  if (lpLine->Params.dwEchoCanceller != 0 && (dwHardware & LINE_HW_CANCELS_ECHO) == 0) {
    dwMask |= kIcosEcho;
  }
  if (lpLine->Params.dwDtmfDetector != 0 && bKind != LINE_KIND_ACCU && (dwHardware & LINE_HW_DETECTS_DTMF) == 0) {
    dwMask |= kIcosDtmf;
  }
  const BOOLEAN blAnalogue = blIsExchangeKind(bKind) || bKind == LINE_KIND_FXS;
  const BOOLEAN blH100Tones = bKind == LINE_KIND_H100 && lpLine->adwH100IntParams[kH100ToneValue] != 0;
  if ((blAnalogue && (dwHardware & LINE_HW_DETECTS_TONES) == 0) || blH100Tones) {
    if (dwMask < kIcosDtmf) {
      dwMask |= kIcosTone8;
    }
    dwMask |= kIcosTone16;
  }
  return dwMask;
}

NTSTATUS dwSetLineIcosResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blAttach) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if (blAttach && blInConference(lpLine)) {
    return STATUS_SUCCESS;
  }
  const ULONG dwMask = blAttach ? dwGetLinePropertyMask(lpLine) : 0;
  if (dwMask == 0) {
    return dwDetachIcos(lpMainExt, dwSlot, dwLine);
  }
  if (lpLine->dwIcos == dwMask) {
    return dwResendAfterAttach(lpMainExt, dwSlot, dwLine);
  }
  NTSTATUS dwStatus = dwDetachIcos(lpMainExt, dwSlot, dwLine);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwAttachIcos(lpMainExt, dwSlot, dwLine, dwMask);
  }
  const BOOLEAN blResend = (lpLine->Status.dwState & LINE_STATUS_ACTIVE) != 0 ||
                           (lpLine->bKind == LINE_KIND_E1TS && lpBoard->bE1RawMode != 0);
  if (NT_SUCCESS(dwStatus) && blResend) {
    dwStatus = dwResendAfterAttach(lpMainExt, dwSlot, dwLine);
  }
  return dwStatus;
}

NTSTATUS dwResendIcosParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  NTSTATUS dwStatus = dwSendEchoCancellerParams(lpMainExt, dwSlot, dwLine);
  if (!NT_SUCCESS(dwStatus) || lpLine->bKind == LINE_KIND_E1MON || lpLine->bKind == LINE_KIND_ISDNM) {
    return dwStatus;
  }
  const TLineParameters& Params = lpLine->Params;
  const ULONG adwValues[4][2] = {
      {0xD5, Params.dwDtmfDialLevel}, {0xD6, Params.dwPbxToneLevel}, {0xD7, Params.dwToneLevel}, {0x9D, Params.dwVad}};
  return dwQueueValues(lpMainExt, dwSlot, dwLine, adwValues, 4);
}

NTSTATUS dwResendAccuParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLineParameters& Params = lpMainExt->Boards[dwSlot].Lines[dwLine].Params;
  NTSTATUS dwStatus = dwQueueOne(lpMainExt, dwSlot, dwLine, 0xA9, Params.dwAccuOn);
  if (!NT_SUCCESS(dwStatus) || Params.dwAccuOn == 0) {
    return dwStatus;
  }
  const ULONG adwValues[2][2] = {{0xA7, Params.dwAccuStartLevel}, {0xA8, Params.dwAccuStopTime}};
  return dwQueueValues(lpMainExt, dwSlot, dwLine, adwValues, 2);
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
  // The second word carries one byte for each value, and the masks keep a negative level from
  // spilling into the threshold. Threshold 0x20, level -10 and type 1 give 0x0020F601.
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
  // The other modes have no extra values, so the status of the mode command is the final result.
  if (Params.dwAonMode != 1 && Params.dwAonMode != 2) {
    return dwStatus;
  }
  const ULONG adwValues[4][2] = {{0xAB, Params.dwAonAmplitude},
                                 {0xAC, Params.dwAonDelay},
                                 {0xAD, Params.dwAonDuration},
                                 {0xAE, Params.dwAonRetries}};
  return NT_SUCCESS(dwStatus) ? dwQueueValues(lpMainExt, dwSlot, dwLine, adwValues, 4) : dwStatus;
}

// The eight values go out one command at a time in table order; a refusal in the middle leaves the
// earlier ones queued and the later ones unsent.
NTSTATUS dwResendRecordParams(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  const TLineParameters& Params = lpMainExt->Boards[dwSlot].Lines[dwLine].Params;
  const ULONG adwValues[8][2] = {{0xB3, Params.dwRecordGain},        {0xA1, Params.dwAgcRange},
                                 {0xA2, Params.dwAgcTime},           {0x8C, Params.dwAgcNoiseThreshold},
                                 {0xBF, Params.dwVoxOn},             {0x99, Params.dwVoxLevel},
                                 {0x9A, Params.dwVoxTime},           {0x8D, Params.dwDtmfFiltering}};
  return dwQueueValues(lpMainExt, dwSlot, dwLine, adwValues, 8);
}
