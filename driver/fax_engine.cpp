#include "fax_engine.h"

#include <quill/enums.h>
#include <quill/voice_formats.h>

#include "command_queue.h"
#include "line_params.h"
#include "line_status_bits.h"
#include "mem_block.h"
#include "monitor_log.h"
#include "voice_devices.h"
#include "voice_engine.h"

namespace {

// Fax modem message codes.
constexpr ULONG kMsgStart = 6;
constexpr ULONG kMsgData = 7;
constexpr ULONG kMsgStop = 8;
constexpr ULONG kMsgDisconnect = 30;

constexpr ULONG kFaxCommandOpcode = 0xC2;
constexpr ULONG kFaxCommandChannel = 0x11;
constexpr ULONG kCommandBytes = 8;      // credit a start or stop command takes
constexpr ULONG kMessageWordBytes = 4;  // the message word counts in its own length
constexpr ULONG kLookBytes = 70;        // bytes of the play ring one pass looks at
// A delimiter is seven bytes long, so the last six bytes of a look may begin one whose end has not
// been seen yet. Holding them back keeps a delimiter from going out unrecognised in two pieces.
constexpr ULONG kHeldBackBytes = 6;     // never sent without the byte that follows them
// A chunk goes only if the credit covers its bytes plus this. Its cost, 4 * (words + 1), is at
// most the bytes plus 7, so the subtraction in dwSendFaxData cannot wrap: 5 bytes need a credit of
// 17 and cost 12.
constexpr ULONG kChunkReserve = 12;
constexpr ULONG kMaxChunkWords = (kLookBytes + 3) / 4;
constexpr ULONG kMarkerSearchBytes = 8;
constexpr ULONG kMarkerOffsets = 5;  // the marker may start at offsets 0..4 of one look
constexpr ULONG kMarkerBytes = sizeof(FAX_PAGE_MARKER);
constexpr ULONG kMarkerAndDcs = kMarkerBytes + FAX_DCS_BYTES;

// The word packs the code above the length: 0x0007002C is message 7 of length 44, of which 4 bytes
// are the word itself and 40 are data.
ULONG dwMessageCode(const TReceipt* lpReceipt) { return lpReceipt->lpdwWords[1] >> 16; }
ULONG dwMessageLength(const TReceipt* lpReceipt) { return lpReceipt->lpdwWords[1] & 0xFFFF; }
// Bytes the receipt carries after its message word.
ULONG dwMessageDataCarried(const TReceipt* lpReceipt) {
  // The test keeps the unsigned subtraction from wrapping to a huge count when a receipt has two
  // words or fewer.
  return lpReceipt->dwBytes > 2 * sizeof(ULONG) ? lpReceipt->dwBytes - 2 * sizeof(ULONG) : 0;
}
const UCHAR* lpbMessageData(const TReceipt* lpReceipt) {
  return reinterpret_cast<const UCHAR*>(lpReceipt->lpdwWords + 2);
}

BOOLEAN blIsMarker(const UCHAR* lpbBytes) {
  for (ULONG i = 0; i < kMarkerBytes; ++i) {
    if (lpbBytes[i] != static_cast<UCHAR>(FAX_PAGE_MARKER[i])) {
      return FALSE;
    }
  }
  return TRUE;
}

// A page delimiter at lpbBytes: one of 0x10, 0x20, 0x40, 0x80, then the end-of-line codes of
// its nibble alignment twice.
BOOLEAN blIsDelimiter(const UCHAR* lpbBytes) {
  const UCHAR bLead = lpbBytes[0];
  if (bLead != 0x10 && bLead != 0x20 && bLead != 0x40 && bLead != 0x80) {
    return FALSE;
  }
  // The lead's bit moved to the low half: lead 0x10 expects 10 00 01 10 00 01 10, lead 0x80
  // expects 80 00 08 80 00 08 80.
  const UCHAR bNibble = static_cast<UCHAR>(bLead >> 4);
  const UCHAR abCode[3] = {0x00, bNibble, bLead};
  for (ULONG i = 0; i < 6; ++i) {
    if (lpbBytes[1 + i] != abCode[i % 3]) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN blFindDelimiter(const UCHAR* lpbBytes, ULONG dwBytes, PULONG lpdwOffset) {
  // Only offsets with a whole delimiter's length left are tried, so blIsDelimiter stays inside the
  // bytes given. When nothing is found, the offset is not written.
  for (ULONG p = 0; p + FAX_PAGE_DELIMITER_BYTES <= dwBytes; ++p) {
    if (blIsDelimiter(lpbBytes + p)) {
      *lpdwOffset = p;
      return TRUE;
    }
  }
  return FALSE;
}

// Belongs after a change to the play ring, because the status holds a copy of the fill level and
// not the level itself.
void NoteFaxPlayQueue(TLine* lpLine) {
  lpLine->Status.dwEvents |= LINE_STATUS_PLAY_QUEUE;
  lpLine->Status.dwPlayQueueBytes = dwGetMemBlockUsed(&lpLine->mbPlayLineBuf);
}

// Result and status are stored first because dwGetFaxStatusWord builds the final event word from
// them. The result is cut to 16 bits, so it cannot run into the page count above it.
void EndFax(TLine* lpLine, ULONG dwResult) {
  lpLine->Fax.wFaxResult = static_cast<USHORT>(dwResult);
  lpLine->Fax.dwFaxStatus = FAX_STATUS_ENDED;
  lpLine->Status.dwEvent22Value = dwGetFaxStatusWord(lpLine);
}

void StoreFaxData(TMainExt* lpMainExt, TLine* lpLine, const void* lpData, ULONG dwBytes) {
  if (_dwWriteMemBlock(&lpLine->mbRecLineBuf, lpData, dwBytes, 1) != 0) {
    lpLine->dwRecordedBytes += dwBytes;
  } else {
    LogPrintf("ERROR> FaxRx> Record buffer full, %d bytes lost on Line=%d", dwBytes, lpLine->dwNumber);
    lpLine->Fax.blRxDataLost = TRUE;
  }
  lpLine->Status.dwEvents |= LINE_STATUS_RECORDED_DATA;
  lpLine->Status.dwRecordedBytes = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
  WakeVoiceDeviceReader(lpMainExt, lpLine, !lpLine->Fax.blRxDataLost);
}

// One data command: the chunk (the first bytes of the play ring) after the message word,
// padded to whole words. The chunk leaves the ring only once the command is queued.
NTSTATUS dwSendFaxData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const UCHAR* lpbChunk, ULONG dwBytes) {
  // Zeroed so that the padding after the last data byte goes out as zeros. There is room for a
  // whole look of 70 bytes, 18 words, though dwNextChunk returns at most 64.
  ULONG adwCommand[4 + kMaxChunkWords] = {};
  const ULONG dwWords = (dwBytes + 3) / 4;
  adwCommand[0] = kFaxCommandOpcode << 24 | (dwWords + 3);
  adwCommand[1] = kFaxCommandChannel << 16 | (dwLine & 0xFFFF);
  // Both length fields give the true byte count plus the message word, so padding does not pass
  // for page data: 5 bytes fill 2 data words but are announced as 9.
  adwCommand[2] = dwBytes + kMessageWordBytes;
  adwCommand[3] = kMsgData << 16 | (dwBytes + kMessageWordBytes);
  RtlCopyMemory(adwCommand + 4, lpbChunk, dwBytes);
  const NTSTATUS dwStatus = dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwCommand, 4 + dwWords);
  if (NT_SUCCESS(dwStatus)) {
    TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
    ReadMemBlock(&lpLine->mbPlayLineBuf, nullptr, dwBytes, TRUE);
    // Whole words and the message word are paid for, so 64 bytes cost 68. The caller has already
    // tested the credit with kChunkReserve.
    lpLine->Fax.dwTxCredit -= 4 * (dwWords + 1);
    lpLine->dwPlayedBytes += dwBytes;
  }
  return dwStatus;
}

// The ring ran dry: the stop command ends the transmission. The page in progress counts;
// a page already counted at its delimiter does not count again.
void StopByMissingData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TFaxState* lpFax = &lpLine->Fax;
  LogPrintf("FaxTx> Stop by missing data on Line=%d", dwLine);
  dwSendFaxCommand(lpMainExt, dwSlot, dwLine, FALSE);
  if (!lpFax->blWaitNextDcs) {
    ++lpFax->dwFaxPages;
  }
  // With the play mode at 0 and blTxStopped set, later credits are added up but send nothing. A
  // further stream has to begin again through dwTakeFaxTxData, which clears the flag.
  lpLine->dwPlayMode = 0;
  lpFax->blTxStopped = TRUE;
  lpLine->Status.dwEvent22Value = lpFax->dwFaxPages << 16;
  // Bytes can still be here when the line was waiting for a next page: less than a delimiter's
  // length, dropped unsent.
  EmptyMemBlock(&lpLine->mbPlayLineBuf);
  NoteFaxPlayQueue(lpLine);
  WakeVoiceDeviceWriter(lpMainExt, lpLine, FALSE);
}

void EndTxPage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TFaxState* lpFax = &lpLine->Fax;
  LogPrintf("FaxTx> Found page dilimiter on Line=%d", dwLine);
  ++lpFax->dwFaxPages;
  lpLine->Status.dwEvent22Value = lpFax->dwFaxPages << 16;
  // When a DCS is found, the next credit sees blTxStarted clear and sends a start command with it.
  // Otherwise blWaitNextDcs hands the search to dwTakeFaxTxData for the program's next write; a
  // credit that finds the ring dry before then stops the transmission.
  if (NT_SUCCESS(dwFindNextDcs(lpLine))) {
    lpFax->blTxStarted = FALSE;
    lpFax->blWaitNextDcs = FALSE;
    WakeVoiceDeviceWriter(lpMainExt, lpLine, TRUE);
  } else {
    LogPrintf("FaxTx> No next DCS in current buffer.Line=%d", dwLine);
    lpFax->blWaitNextDcs = TRUE;
    WakeVoiceDeviceWriter(lpMainExt, lpLine, FALSE);
  }
  NoteFaxPlayQueue(lpLine);
}

// The next chunk of the page at the ring's front (dwSeen bytes, at least a delimiter's):
// its bytes, and whether it ends the page. A delimiter close to the end of the look goes
// with the next chunk, unless it is at the front.
ULONG dwNextChunk(const UCHAR* lpbLook, ULONG dwSeen, PBOOLEAN lpblPageEnd) {
  ULONG p = 0;
  *lpblPageEnd = FALSE;
  if (!blFindDelimiter(lpbLook, dwSeen, &p)) {
    // Relies on dwSeen being at least 7, or the result would be zero or wrap. A full look of 70
    // bytes sends 64, and seven bytes send one.
    return dwSeen - kHeldBackBytes;
  }
  // With 70 bytes seen, a delimiter at offset 57 goes along and ends the page in a chunk of 64.
  // One at 58 gives a chunk of 58, and the next look finds it at the front and sends its 7 bytes
  // alone. Without the exception for offset 0, a short look would return an empty chunk and the
  // page would never end.
  if (p != 0 && p + 2 * kHeldBackBytes + 1 > dwSeen) {
    return p;
  }
  *lpblPageEnd = TRUE;
  return p + FAX_PAGE_DELIMITER_BYTES;
}

}  // namespace

void EndFaxTransmitPlay(TMainExt* lpMainExt, TLine* lpLine) {
  // After StopByMissingData the play mode is already 0, so the play-ended bit is not set here; the
  // ring is emptied and the writer woken either way.
  if (lpLine->dwPlayMode == RECORD_MODE_FAX_TRANSMIT) {
    lpLine->dwPlayMode = 0;
    SetLineBits(&lpLine->Status, LINE_STATUS_PLAY_ENDED);
  }
  EmptyMemBlock(&lpLine->mbPlayLineBuf);
  NoteFaxPlayQueue(lpLine);
  WakeVoiceDeviceWriter(lpMainExt, lpLine, FALSE);
}

void ClearFaxState(TLine* lpLine) { RtlZeroMemory(&lpLine->Fax, sizeof(lpLine->Fax)); }

// Three pages and result 117 give 0x00030075, or'ed with the status.
ULONG dwGetFaxStatusWord(const TLine* lpLine) {
  return lpLine->Fax.dwFaxPages << 16 | lpLine->Fax.wFaxResult | lpLine->Fax.dwFaxStatus;
}

BOOLEAN blTakeFaxDataLost(TLine* lpLine) {
  const BOOLEAN blLost = lpLine->Fax.blRxDataLost;
  lpLine->Fax.blRxDataLost = FALSE;
  return blLost;
}

BOOLEAN blFaxReceiveEnded(const TLine* lpLine) {
  return lpLine->dwRecMode == RECORD_MODE_FAX_RECEIVE && lpLine->Fax.dwFaxStatus == FAX_STATUS_ENDED;
}

BOOLEAN blCancelFaxSession(TLine* lpLine) {
  // An ended fax keeps the result it has, so cancelling after a disconnect, or a second time,
  // changes nothing.
  if (lpLine->Fax.dwFaxStatus == FAX_STATUS_ENDED) {
    return FALSE;
  }
  EndFax(lpLine, FAX_RESULT_CANCELLED);
  return TRUE;
}

void DispatchFaxRxMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TFaxState* lpFax = &lpLine->Fax;
  const ULONG dwLength = dwMessageLength(lpReceipt);
  const ULONG dwCarried = dwMessageDataCarried(lpReceipt);
  switch (dwMessageCode(lpReceipt)) {
    case kMsgStart: {
      // The DCS is copied out of the receipt below, so one too short to hold it is turned away
      // before the page is counted.
      if (dwCarried < FAX_DCS_BYTES) {
        LogPrintf("ERROR> FaxRx> Short page start. Line=%d, LenInBytes=%d", dwLine, dwLength);
        return;
      }
      LogPrintf("FaxRx> FaxModem_Msg_Start. Line=%d, LenInBytes=%d, DCS=%0X, PageCount=%d", dwLine, dwLength,
                lpReceipt->lpdwWords[2], lpFax->dwFaxPages);
      LogFaxDcs(lpbMessageData(lpReceipt));
      UCHAR abHead[kMarkerAndDcs];
      RtlCopyMemory(abHead, FAX_PAGE_MARKER, kMarkerBytes);
      RtlCopyMemory(abHead + kMarkerBytes, lpbMessageData(lpReceipt), FAX_DCS_BYTES);
      ++lpFax->dwFaxPages;
      // A start reports the pages before it: the third page's start raises the count to 3 and puts
      // 2 in the upper half of the event word.
      lpLine->Status.dwEvent22Value = (lpFax->dwFaxPages - 1) << 16;
      StoreFaxData(lpMainExt, lpLine, abHead, sizeof(abHead));
      return;
    }
    case kMsgData:
      // The first test keeps the subtraction from wrapping, the second keeps the copy inside the
      // receipt. A length of 4 is valid and stores nothing.
      if (dwLength < kMessageWordBytes || dwLength - kMessageWordBytes > dwCarried) {
        LogPrintf("ERROR> FaxRx> Incorrect page data. Line=%d, LenInBytes=%d", dwLine, dwLength);
        return;
      }
      if (dwLength > kMessageWordBytes) {
        StoreFaxData(lpMainExt, lpLine, lpbMessageData(lpReceipt), dwLength - kMessageWordBytes);
      }
      return;
    case kMsgDisconnect:
      // Recorded before the record is stopped, so the fax state already holds the result when
      // StopLineRecord runs.
      EndFax(lpLine, lpReceipt->lpdwWords[2] & 0xFFFF);
      LogPrintf("FaxRx> FaxModem_Ctrl_Disconnect_Line. Line=%d, LenInBytes=%d, Pages=%d, Error=%d", dwLine, dwLength,
                lpFax->dwFaxPages, lpFax->wFaxResult);
      StopLineRecord(lpMainExt, dwSlot, dwLine);
      return;
    default:
      return;
  }
}

void DispatchFaxTxMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  const ULONG dwLength = dwMessageLength(lpReceipt);
  // The disconnect is the one message acted on while transmitting; others are logged and change no
  // state.
  if (dwMessageCode(lpReceipt) != kMsgDisconnect) {
    LogPrintf("FaxTx> Unknown message, LenInBytes=%d", dwLength);
    return;
  }
  EndFax(lpLine, lpReceipt->lpdwWords[2] & 0xFFFF);
  LogPrintf("FaxTx> FaxModem_Ctrl_Disconnect_Line, Line=%d, LenInBytes=%d, RetCode=%0X", dwLine, dwLength,
            lpLine->Fax.wFaxResult);
  NoteFaxPlayQueue(lpLine);
  dwSetRecordMode(lpMainExt, dwSlot, dwLine, RECORD_MODE_NONE);
}

void SendFaxTxData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TFaxState* lpFax = &lpLine->Fax;
  const ULONG dwGranted = lpReceipt->lpdwWords[1];
  // Comparing by subtraction avoids overflow for a very large grant, and the cap keeps the credit
  // within FAX_MAX_TX_CREDIT, which the subtraction itself depends on.
  lpFax->dwTxCredit = dwGranted >= FAX_MAX_TX_CREDIT - lpFax->dwTxCredit ? FAX_MAX_TX_CREDIT
                                                                         : lpFax->dwTxCredit + dwGranted;
  if (lpFax->blTxStopped || lpLine->dwPlayMode != RECORD_MODE_FAX_TRANSMIT) {
    return;
  }
  // No page data may go ahead of its start command. If the start is refused for lack of credit,
  // too few bytes in the ring or a full queue, the pass ends and the next credit tries again.
  if (!lpFax->blTxStarted) {
    if (lpFax->dwTxCredit < kCommandBytes || !NT_SUCCESS(dwSendFaxCommand(lpMainExt, dwSlot, dwLine, TRUE))) {
      return;
    }
    lpFax->blTxStarted = TRUE;
  }
  TMemBlock* lpRing = &lpLine->mbPlayLineBuf;
  for (;;) {
    UCHAR abLook[kLookBytes];
    // This read leaves the bytes in the ring; dwSendFaxData takes out just those it has queued.
    const ULONG dwSeen = ReadMemBlock(lpRing, abLook, sizeof(abLook), FALSE);
    BOOLEAN blPageEnd = FALSE;
    if (dwSeen < FAX_PAGE_DELIMITER_BYTES) {
      // The ring ran dry: the bytes held back go out as the last of the page in progress.
      const ULONG dwTail = lpFax->blWaitNextDcs ? 0 : dwSeen;
      if (dwTail != 0) {
        // With too little credit the stop waits as well, since the tail must go before it: 6 bytes
        // need a credit of 18.
        if (dwTail + kChunkReserve > lpFax->dwTxCredit) {
          return;
        }
        if (!NT_SUCCESS(dwSendFaxData(lpMainExt, dwSlot, dwLine, abLook, dwTail))) {
          return;
        }
      }
      StopByMissingData(lpMainExt, dwSlot, dwLine);
      return;
    }
    const ULONG dwChunk = dwNextChunk(abLook, dwSeen, &blPageEnd);
    if (dwChunk + kChunkReserve > lpFax->dwTxCredit) {
      return;
    }
    if (!NT_SUCCESS(dwSendFaxData(lpMainExt, dwSlot, dwLine, abLook, dwChunk))) {
      return;  // the command ring is full: the chunk waits for the next credit
    }
    // The pass ends with the page even if credit is left. That credit is kept, but the next page's
    // start waits for another receipt.
    if (blPageEnd) {
      EndTxPage(lpMainExt, dwSlot, dwLine);
      return;
    }
    NoteFaxPlayQueue(lpLine);
    WakeVoiceDeviceWriter(lpMainExt, lpLine, TRUE);
  }
}

NTSTATUS dwSendFaxCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blStart) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TFaxState* lpFax = &lpLine->Fax;
  ULONG adwCommand[5] = {kFaxCommandOpcode << 24 | 5, kFaxCommandChannel << 16 | (dwLine & 0xFFFF), kCommandBytes,
                         0, 0};
  if (blStart) {
    // Refused before the credit or the status is touched, so the caller can simply try again
    // later.
    if (dwGetMemBlockUsed(&lpLine->mbPlayLineBuf) < 4) {
      LogPrintf("ERROR>'dwSendFaxCommand'_dwGetFlushSize( &lpLine->mbPlayLineBuf)< 4 on Line=%d", dwLine);
      return STATUS_DEVICE_NOT_READY;
    }
    adwCommand[3] = kMsgStart << 16 | kCommandBytes;
    // The DCS fills the fifth word, which a stop command leaves zero.
    RtlCopyMemory(&adwCommand[4], lpFax->abTxDcs, FAX_DCS_BYTES);
    LogPrintf("FaxTx> Send 'FaxModem_Msg_Start'.Line=%d, Page=%d", dwLine, lpFax->dwFaxPages + 1);
    LogHexDump("FaxTx> Send 'FaxModem_Msg_Start', lpdwFaxData= ", adwCommand, 5);
    lpLine->Status.dwEvent22Value = lpFax->dwFaxPages << 16;
    NoteFaxPlayQueue(lpLine);
  } else {
    adwCommand[3] = kMsgStop << 16 | kCommandBytes;
    LogPrintf("FaxTx> Send 'FaxModem_Msg_Stop' on Line=%d", dwLine);
  }
  // A stop goes out even when the credit is short, so a credit below 8 is left alone instead of
  // wrapping.
  if (lpFax->dwTxCredit >= kCommandBytes) {
    lpFax->dwTxCredit -= kCommandBytes;
  }
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwCommand, 5);
}

NTSTATUS dwFindNextDcs(TLine* lpLine) {
  TMemBlock* lpRing = &lpLine->mbPlayLineBuf;
  for (;;) {
    UCHAR abLook[kMarkerSearchBytes + FAX_DCS_BYTES];
    const ULONG dwSeen = ReadMemBlock(lpRing, abLook, sizeof(abLook), FALSE);
    // This status is a warning, which NT_SUCCESS rejects, so callers take it as not found. The few
    // bytes stay because they may be the start of a marker.
    if (dwSeen < kMarkerSearchBytes) {
      return STATUS_NO_DATA_DETECTED;
    }
    ULONG dwOffset = 0;
    while (dwOffset < kMarkerOffsets && !blIsMarker(abLook + dwOffset)) {
      ++dwOffset;
    }
    // No marker starts at offsets 0 to 4, so these five bytes can go; one starting at offset 5 is
    // at the front of the next look. Each round removes bytes, so the loop ends.
    if (dwOffset == kMarkerOffsets) {
      ReadMemBlock(lpRing, nullptr, kMarkerOffsets, TRUE);
      continue;
    }
    // A marker at offset 4 with 10 bytes seen lacks two bytes of its DCS: the 4 bytes ahead of it
    // go, and the rest waits for more data.
    if (dwSeen < dwOffset + kMarkerAndDcs) {
      ReadMemBlock(lpRing, nullptr, dwOffset, TRUE);
      return STATUS_NO_DATA_DETECTED;
    }
    RtlCopyMemory(lpLine->Fax.abTxDcs, abLook + dwOffset + kMarkerBytes, FAX_DCS_BYTES);
    // Leaves the page's first data byte at the front, since the DCS travels in the start command
    // and not with the data.
    ReadMemBlock(lpRing, nullptr, dwOffset + kMarkerAndDcs, TRUE);
    return STATUS_SUCCESS;
  }
}

NTSTATUS dwTakeFaxTxData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TMemBlock* lpRing = &lpLine->mbPlayLineBuf;
  if (lpLine->dwPlayMode == RECORD_MODE_FAX_TRANSMIT) {
    if (lpLine->Fax.blWaitNextDcs) {
      if (NT_SUCCESS(dwFindNextDcs(lpLine))) {
        LogPrintf("FaxTx>'dwPlayLineData'. Next DCS found. Line=%d", dwLine);
        lpLine->Fax.blTxStarted = FALSE;
        lpLine->Fax.blWaitNextDcs = FALSE;
      } else {
        LogPrintf("FaxTx>'dwPlayLineData'. No next DCS in user buffer. Line=%d", dwLine);
      }
      // A search can drop bytes even when it finds nothing, so the fill level is updated in both
      // cases.
      NoteFaxPlayQueue(lpLine);
    }
    return STATUS_SUCCESS;
  }
  UCHAR abHead[kMarkerAndDcs];
  const BOOLEAN blSession = lpLine->dwCurRecMode == RECORD_MODE_FAX_TRANSMIT;
  // The session test comes first, so the header is read only in transmit mode. Reading takes it
  // out of the ring, leaving page data at the front.
  if (!blSession || ReadMemBlock(lpRing, abHead, sizeof(abHead), TRUE) == 0 || !blIsMarker(abHead)) {
    dwSendPlayCommands(lpMainExt, dwSlot, dwLine, 0);
    EmptyMemBlock(lpRing);
    NoteFaxPlayQueue(lpLine);
    SetLineBits(&lpLine->Status, LINE_STATUS_PLAY_ENDED);
    return blSession ? STATUS_ILLEGAL_FUNCTION : STATUS_DEVICE_NOT_READY;
  }
  // Has to come before the copy, as abTxDcs lies inside the cleared state. It also drops old
  // credit and blTxStopped, so sending begins with the next credit receipt.
  ClearFaxState(lpLine);
  RtlCopyMemory(lpLine->Fax.abTxDcs, abHead + kMarkerBytes, FAX_DCS_BYTES);
  lpLine->dwPlayMode = RECORD_MODE_FAX_TRANSMIT;
  NoteFaxPlayQueue(lpLine);
  return STATUS_SUCCESS;
}
