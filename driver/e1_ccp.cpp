#include "e1_ccp.h"

#include <quill/e1_records.h>
#include <quill/hpi_header.h>

#include "board_checks.h"
#include "command_queue.h"
#include "e1_config.h"
#include "line_sessions.h"
#include "line_status_bits.h"
#include "line_supervision.h"
#include "monitor_log.h"
#include "process_context.h"

namespace {

constexpr ULONG kCrnLimit = 0xFFFF;
constexpr ULONG kHeadBytes = sizeof(TE1CcpHeader);
constexpr ULONG kMaxCalledDigits = 127;
constexpr ULONG kMaxCallingDigits = 30;
// The resource bits of an address word: bits 27-24 of the second word are forced to 0xB.
constexpr ULONG kResourceMask = 0x00FFFFFF;

// {4, type, u16 value}.
void PutShortItem(UCHAR* lpbAt, UCHAR bType, ULONG dwValue) {
  // The length byte counts itself and the type, and the value goes low byte first: cause 17 gives
  // 4, the type, 0x11, 0x00.
  lpbAt[0] = 4;
  lpbAt[1] = bType;
  lpbAt[2] = static_cast<UCHAR>(dwValue);
  lpbAt[3] = static_cast<UCHAR>(dwValue >> 8);
}

NTSTATUS dwQueueCcp(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwAddress, ULONG dwCrn, UCHAR bType, ULONG dwItemType,
                    ULONG dwItemValue) {
  UCHAR abPayload[kHeadBytes + 4] = {};
  TE1CcpHeader Head{};
  Head.bLength = static_cast<UCHAR>(dwItemType != 0 ? sizeof(abPayload) : kHeadBytes);
  Head.bSubProtocol = E1_SUBPROTOCOL_CCP;
  Head.wCrn = static_cast<USHORT>(dwCrn);
  Head.bType = bType;
  RtlCopyMemory(abPayload, &Head, sizeof(Head));
  if (dwItemType != 0) {
    PutShortItem(abPayload + kHeadBytes, static_cast<UCHAR>(dwItemType), dwItemValue);
  }
  return dwQueueE1Payload(lpMainExt, dwSlot, dwAddress, abPayload, Head.bLength);
}

// Appends one digit to a status text of the line; FALSE when the text is full.
BOOLEAN blAppendDigit(CHAR* lpszText, PULONG lpdwCount, ULONG dwMax, UCHAR bDigit) {
  // dwMax leaves out the NUL: with 30 calling digits stored it stands at index 30, so the text
  // needs dwMax + 1 bytes.
  if (*lpdwCount >= dwMax) {
    return FALSE;
  }
  lpszText[(*lpdwCount)++] = static_cast<CHAR>(bDigit);
  lpszText[*lpdwCount] = '\0';
  return TRUE;
}

// Appends to what earlier items left, so a number arriving in pieces grows until ClearE1Numbers
// resets it. Each stored digit posts its own event; once the text is full, the remaining digits
// are dropped without one.
void StoreNumber(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, UCHAR bType, const UCHAR* lpbDigits,
                 ULONG dwCount) {
  TLineStatus* lpStatus = &lpLine->Status;
  for (ULONG i = 0; i < dwCount; ++i) {
    if (bType == _E1_INFO_DEST_NUM) {
      if (!blAppendDigit(lpStatus->szDialDigits, &lpLine->dwCalledNumberLength, kMaxCalledDigits, lpbDigits[i])) {
        return;
      }
      SetLineBits(lpStatus, LINE_STATUS_PULSE_DIGITS);
      PostLineEvent(lpMainExt, dwSlot, lpbDigits[i], lpLine->dwNumber, LINE_EVENT_E1_CALLED_DIGIT);
    } else {
      if (!blAppendDigit(lpStatus->szCallingNumber, &lpLine->dwCallingNumberLength, kMaxCallingDigits,
                         lpbDigits[i])) {
        return;
      }
      SetLineBits(lpStatus, LINE_STATUS_CALLER_ID);
      PostLineEvent(lpMainExt, dwSlot, lpbDigits[i], lpLine->dwNumber, LINE_EVENT_CALLER_ID);
    }
  }
}

// Besides giving the text, this decides which types must carry data: null lets an empty item pass.
// The texts serve as LogPrintf formats, so they must hold no percent sign.
PCSTR lpszEmptyItemText(UCHAR bType) {
  switch (bType) {
    case _E1_INFO_DEST_NUM:
      return "ERROR>'dwParceInfoElements'._E1_INFO_DEST_NUM. dwItemInfoLenInBytes== 0";
    case _E1_INFO_ORIG_NUM:
      return "ERROR>'dwParceInfoElements'._E1_INFO_ORIG_NUM. dwItemInfoLenInBytes== 0";
    case _E1_INFO_DISCONNECT_CAUSE:
      return "ERROR>'dwParceInfoElements'._E1_INFO_DISCONNECT_CAUSE. dwItemInfoLenInBytes== 0";
    case _E1_INFO_TIME_SLOT:
      return "ERROR>'dwParceInfoElements'._E1_INFO_TIME_SLOT. dwItemInfoLenInBytes== 0";
    default:
      return nullptr;
  }
}

// One item of a line's message; FALSE ends the reading.
BOOLEAN blReadLineItem(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, UCHAR bType, const UCHAR* lpbData,
                       ULONG dwData) {
  if (dwData == 0 && lpszEmptyItemText(bType) != nullptr) {
    LogPrintf(lpszEmptyItemText(bType));
    return FALSE;
  }
  switch (bType) {
    case _E1_INFO_DEST_NUM:
    case _E1_INFO_ORIG_NUM: {
      // The first data byte is the digit count, capped by what the item holds: with 5 data bytes
      // and a count of 9, 4 digits are taken. Empty data was refused above, so dwData - 1 does not
      // wrap.
      const ULONG dwCount = lpbData[0] < dwData - 1 ? lpbData[0] : dwData - 1;
      StoreNumber(lpMainExt, dwSlot, lpLine, bType, lpbData + 1, dwCount);
      break;
    }
    case _E1_INFO_DISCONNECT_CAUSE:
      lpLine->dwE1DisconnectCause = lpbData[0];
      break;
    case _E1_INFO_TIME_SLOT:
      lpLine->Status.dwTimeSlot = lpbData[0];
      break;
    case E1_INFO_CALLING_CATEGORY:
      if (dwData != 0) {
        lpLine->Status.wCallingCategory = lpbData[0];
      }
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

ULONG dwGetE1PacketResource(const UCHAR* lpbPacket) {
  ULONG dwAddress2;
  // The word is copied out because the packet need not be aligned. The mask turns 0x0B000123 into
  // 0x000123, the form in which the time-slot table is searched.
  RtlCopyMemory(&dwAddress2, lpbPacket + offsetof(THPIHdr, dwAddress2), sizeof(dwAddress2));
  return dwAddress2 & kResourceMask;
}

ULONG dwTakeE1Crn(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  ULONG dwCrn = lpBoard->dwE1Crn + 1;
  // After 65534 the next reference is 1, so 0 stays the mark of a line without a call. The spin
  // lock keeps two callers from taking the same number.
  if (dwCrn >= kCrnLimit) {
    dwCrn = 1;
  }
  lpBoard->dwE1Crn = dwCrn;
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwCrn;
}

NTSTATUS dwSendE1CcpMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, UCHAR bType, ULONG dwCause) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  ULONG dwItemType = 0;
  ULONG dwItemValue = 0;
  if (bType == E1_CCP_SETUP_ACK) {
    lpLine->dwCrn = dwTakeE1Crn(lpMainExt, dwSlot);
    if (lpLine->dwE1ProgressInd != 0) {
      dwItemType = E1_INFO_PROGRESS_INDICATOR;
      dwItemValue = lpLine->dwE1ProgressInd;
    }
  } else if (bType == E1_CCP_RELEASE) {
    dwItemType = _E1_INFO_DISCONNECT_CAUSE;
    dwItemValue = dwCause;
  }
  return dwQueueCcp(lpMainExt, dwSlot, lpLine->dwAddressID, lpLine->dwCrn, bType, dwItemType, dwItemValue);
}

NTSTATUS dwSendE1CcpTo(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwResource, ULONG dwCrn, UCHAR bType, ULONG dwCause) {
  return dwQueueCcp(lpMainExt, dwSlot, dwResource, dwCrn, bType, bType == E1_CCP_RELEASE ? _E1_INFO_DISCONNECT_CAUSE : 0,
                    dwCause);
}

// Binary search for the first entry not below the ID, so the table must be sorted by ascending
// resource ID. With 10, 20, 30 and a search for 20, the bounds go from 0..3 to 0..1 to 1..1, and
// entry 1 matches.
TE1TsInfo* lpGetE1TsInfo(TBoard* lpBoard, ULONG dwResourceID) {
  ULONG dwLow = 0;
  ULONG dwHigh = lpBoard->dwE1TsCount < QUILLMX_MAX_LINES ? lpBoard->dwE1TsCount : QUILLMX_MAX_LINES;
  while (dwLow < dwHigh) {
    const ULONG dwMiddle = dwLow + (dwHigh - dwLow) / 2;
    if (lpBoard->E1TsInfo[dwMiddle].dwResourceID < dwResourceID) {
      dwLow = dwMiddle + 1;
    } else {
      dwHigh = dwMiddle;
    }
  }
  // The search ends one past the last entry when every ID is smaller, so the index is tested
  // before the entry is read.
  const BOOLEAN blFound = dwLow < lpBoard->dwE1TsCount && dwLow < QUILLMX_MAX_LINES &&
                          lpBoard->E1TsInfo[dwLow].dwResourceID == dwResourceID;
  return blFound ? &lpBoard->E1TsInfo[dwLow] : nullptr;
}

TE1Line* lpGetE1TrunkOfEntry(TBoard* lpBoard, const TE1TsInfo* lpEntry) {
  return lpGetE1Trunk(lpBoard, lpEntry->dwAtticIndex, lpEntry->dwTrunkIndex);
}

TE1Line* lpGetE1TrunkOfLine(TBoard* lpBoard, ULONG dwLine) {
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    TE1Attic& Attic = lpBoard->E1Attics[a];
    for (ULONG t = 0; t < Attic.dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      if (dwLine >= Attic.Lines[t].dwFirstLine && dwLine < Attic.Lines[t].dwEndLine) {
        return &Attic.Lines[t];
      }
    }
  }
  return nullptr;
}

NTSTATUS dwGetE1LineByTsInfo(TBoard* lpBoard, const TE1TsInfo* lpEntry, PULONG lpdwLine) {
  const TE1Line* lpTrunk = lpGetE1TrunkOfEntry(lpBoard, lpEntry);
  if (lpTrunk == nullptr) {
    return STATUS_INVALID_DEVICE_STATE;
  }
  for (ULONG i = lpTrunk->dwFirstLine; i < lpTrunk->dwEndLine && i < lpBoard->dwMaxLines; ++i) {
    const TLine& Line = lpBoard->Lines[i];
    if (Line.bKind == LINE_KIND_E1TS && Line.dwAddressID == lpEntry->dwResourceID) {
      *lpdwLine = i;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS dwGetE1LineByCRN(TBoard* lpBoard, ULONG dwSlot, const TE1TsInfo* lpEntry, ULONG dwCrn, PULONG lpdwLine) {
  // Lines hold CRN 0 after ForgetE1Call, so a lookup of 0 could hit a line without a call.
  if (dwCrn == 0 || dwCrn == kCrnLimit) {
    LogPrintf("ERROR>'dwGetE1LineByCRN' Incorrect CRN form device. Handle=%d, CRN=%0X", dwSlot, dwCrn);
    return STATUS_INVALID_DEVICE_STATE;
  }
  const TE1Line* lpTrunk = lpGetE1TrunkOfEntry(lpBoard, lpEntry);
  if (lpTrunk == nullptr) {
    return STATUS_INVALID_DEVICE_STATE;
  }
  for (ULONG i = lpTrunk->dwFirstLine; i < lpTrunk->dwEndLine && i < lpBoard->dwMaxLines; ++i) {
    const TLine& Line = lpBoard->Lines[i];
    if (Line.bKind == LINE_KIND_E1TS && Line.dwCrn == dwCrn) {
      *lpdwLine = i;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_INVALID_DEVICE_STATE;
}

BOOLEAN blReadE1Items(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, const UCHAR* lpbPayload, ULONG dwBytes) {
  BOOLEAN blAlert = FALSE;
  ULONG dwAt = kHeadBytes;
  while (dwAt + 2 <= dwBytes) {
    const ULONG dwItem = lpbPayload[dwAt];
    // The length counts its own byte and the type byte. A length of 0 would leave dwAt where it is
    // and the loop would not end.
    if (dwItem < 2) {
      LogPrintf("ERROR>'dwParceInfoElements'. dwItemLenInBytes< 2");
      break;
    }
    // Items read before a broken one stay stored in the line, and an alerting request seen so far
    // is still returned.
    if (dwAt + dwItem > dwBytes) {
      LogPrintf("ERROR>'dwParceInfoElements'. Item beyond the message. dwItemLenInBytes=%d", dwItem);
      break;
    }
    const UCHAR bType = lpbPayload[dwAt + 1];
    const UCHAR* lpbData = lpbPayload + dwAt + 2;
    const ULONG dwData = dwItem - 2;
    if (bType == E1_INFO_ALERTING_REQUEST) {
      blAlert = TRUE;
    } else if (bType == E1_INFO_RESTART_INDICATION) {
      if (dwData != 0) {
        lpMainExt->Boards[dwSlot].dwE1RestartIndication = lpbData[0];
      }
    } else if (lpLine != nullptr && !blReadLineItem(lpMainExt, dwSlot, lpLine, bType, lpbData, dwData)) {
      break;
    }
    dwAt += dwItem;
  }
  return blAlert;
}

void ClearE1Numbers(TLine* lpLine) {
  TLineStatus* lpStatus = &lpLine->Status;
  RtlZeroMemory(lpStatus->szDialDigits, sizeof(lpStatus->szDialDigits));
  RtlZeroMemory(lpStatus->szCallingNumber, sizeof(lpStatus->szCallingNumber));
  lpStatus->wCallingCategory = 0;
  // The counts go with the texts, because StoreNumber appends at the index they give.
  lpLine->dwCalledNumberLength = 0;
  lpLine->dwCallingNumberLength = 0;
  lpLine->dwPulseDigitCount = 0;
  lpLine->dwDtmfDigitCount = 0;
}

void ForgetE1Call(TLine* lpLine) {
  // The call state is not touched here and is left to the caller.
  lpLine->dwAddressID = 0;
  lpLine->lpE1TsInfo = nullptr;
  lpLine->dwCrn = 0;
}

void ReportE1Mismatch(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes) {
  // Cleared first, so a packet shorter than the dump does not leave words of the previous one
  // behind it; a longer packet is cut.
  RtlZeroMemory(lpMainExt->lpwPack, sizeof(lpMainExt->lpwPack));
  RtlCopyMemory(lpMainExt->lpwPack, lpbPacket, dwBytes < sizeof(lpMainExt->lpwPack) ? dwBytes
                                                                                   : sizeof(lpMainExt->lpwPack));
  PostLineEvent(lpMainExt, dwSlot, 0, 0, LINE_EVENT_BOARD_FAILURE);
}

NTSTATUS dwAnswerE1Call(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blEventNow) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  NTSTATUS dwStatus = STATUS_ILLEGAL_FUNCTION;
  if (lpLine->dwE1CallState == E1_STATE_OFFERED || lpLine->dwE1CallState == E1_STATE_ALERTED) {
    dwStatus = dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_CONNECT, 0);
  }
  if (!NT_SUCCESS(dwStatus)) {
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
    return dwStatus;
  }
  ReportLineBitsClear(&lpLine->Status, LINE_STATUS_INCOMING_CALL);
  SetLineBits(&lpLine->Status, LINE_STATUS_CONNECTED | LINE_STATUS_ACTIVE);
  if (blEventNow) {
    PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_CONNECTED);
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_VOICE_READY);
  lpLine->dwE1CallState = E1_STATE_CONNECTED;
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  if (!blEventNow) {
    PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_CONNECTED);
  }
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_E1_CONNECTED);
  StartLineSession(lpMainExt, dwSlot, dwLine);
  return STATUS_SUCCESS;
}

NTSTATUS dwAlertE1Call(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  NTSTATUS dwStatus = STATUS_ILLEGAL_FUNCTION;
  if (lpLine->dwE1CallState == E1_STATE_OFFERED) {
    dwStatus = dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_ALERTING, 0);
  }
  if (NT_SUCCESS(dwStatus)) {
    lpLine->dwE1CallState = E1_STATE_ALERTED;
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwStatus;
}
