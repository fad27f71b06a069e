#include "line_receipts.h"

#include <quill/hpi_header.h>
#include <quill/log_records.h>

#include "in_stream.h"
#include "line_receipt_handlers.h"
#include "line_supervision.h"
#include "monitor_log.h"

namespace {

constexpr ULONG kHeaderWords = HPI_HEADER_SIZE / sizeof(ULONG);
constexpr ULONG kMinReceiptBytes = HPI_HEADER_SIZE + sizeof(ULONG);
static_assert(BOARD_RECEIPT_WORDS * sizeof(ULONG) == IN_STREAM_MAX_PACKET, "the board's receipt words hold any receipt");

BOOLEAN blIsVoiceResourceType(ULONG dwType) {
  return dwType == RECEIPT_VOICE_DATA || dwType == RECEIPT_SILENCE || dwType == RECEIPT_FAX_CREDIT;
}

// Receipts of these types (and of unknown types) are copied to the monitor as they come.
BOOLEAN blIsCopiedType(ULONG dwType) {
  return !blIsVoiceResourceType(dwType) && dwType != RECEIPT_LEVEL;
}

void CopyToMonitor(ULONG dwMinor, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwPacket, ULONG dwBytes) {
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, dwMinor, dwSlot, 0, dwLine, lpdwPacket,
                     (dwBytes + sizeof(ULONG) - 1) / sizeof(ULONG));
}

ULONG dwLineCount(const TBoard* lpBoard) {
  return lpBoard->dwMaxLines < QUILLMX_MAX_LINES ? lpBoard->dwMaxLines : QUILLMX_MAX_LINES;
}

// The first line whose voice resource is the number; dwLineCount when none is.
ULONG dwFindVoiceResourceLine(const TBoard* lpBoard, ULONG dwResource) {
  const ULONG dwCount = dwLineCount(lpBoard);
  for (ULONG i = 0; i < dwCount; ++i) {
    if (lpBoard->Lines[i].dwVoiceResource == dwResource) {
      return i;
    }
  }
  return dwCount;
}

// The line of the E1 trunk of real line dwRealLine whose time slot is that real line;
// dwLineCount when none is.
ULONG dwFindE1Line(const TBoard* lpBoard, ULONG dwRealLine) {
  const ULONG dwCount = dwLineCount(lpBoard);
  const TLine& Real = lpBoard->Lines[dwRealLine];
  const ULONG dwEnd = Real.dwE1EndLine < dwCount ? Real.dwE1EndLine : dwCount;
  for (ULONG i = Real.dwE1FirstLine; i < dwEnd; ++i) {
    const TLine& Line = lpBoard->Lines[i];
    const BOOLEAN blMatch = Line.dwOwnRealLine != 0
                                ? i == dwRealLine
                                : Line.lpE1TsInfo != nullptr && Line.lpE1TsInfo->dwLine == dwRealLine;
    if (Line.bKind == LINE_KIND_E1TS && blMatch) {
      return i;
    }
  }
  return dwCount;
}

// The line the receipt concerns; dwLineCount (logged) when there is none.
ULONG dwFindReceiptLine(const TBoard* lpBoard, ULONG dwSlot, const TReceipt& Receipt, const ULONG* lpdwPacket,
                        ULONG dwBytes) {
  const ULONG dwCount = dwLineCount(lpBoard);
  if (blIsVoiceResourceType(Receipt.dwType)) {
    const ULONG dwLine = dwFindVoiceResourceLine(lpBoard, Receipt.dwResource);
    if (dwLine == dwCount) {
      if (Receipt.dwType != RECEIPT_VOICE_DATA) {
        CopyToMonitor(LOG_MINOR_VOICE_RECEIPT, dwSlot, 0, lpdwPacket, dwBytes);
      }
      LogPrintf("ERROR>'dwDispatchPacket'.Unknown voice resource number. Receipt[0]=%0X, ResNumber=%d",
                Receipt.lpdwWords[0], Receipt.dwResource);
    }
    return dwLine;
  }
  if (Receipt.dwResource >= dwCount) {
    CopyToMonitor(LOG_MINOR_LINE_RECEIPT, dwSlot, 0, lpdwPacket, dwBytes);
    LogPrintf("ERROR>'dwDispatchPacket'.Unknown interface resource number. Receipt[0]=%0X", Receipt.lpdwWords[0]);
    return dwCount;
  }
  if (lpBoard->Lines[Receipt.dwResource].bKind != LINE_KIND_E1TS) {
    return Receipt.dwResource;
  }
  const ULONG dwLine = dwFindE1Line(lpBoard, Receipt.dwResource);
  if (dwLine == dwCount) {
    CopyToMonitor(LOG_MINOR_LINE_RECEIPT, dwSlot, 0, lpdwPacket, dwBytes);
    LogPrintf("ERROR>'dwDispatchPacket'.Unknown E1 line number=%d", Receipt.dwResource);
  }
  return dwLine;
}

typedef void (*TReceiptHandler)(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);

struct TReceiptEntry {
  ULONG dwType;
  TReceiptHandler lpfnHandler;
};

constexpr TReceiptEntry kReceiptHandlers[] = {
    {RECEIPT_LINE_STATE, DispatchLineStateReceipt},   {RECEIPT_VOICE_DATA, DispatchVoiceDataReceipt},
    {RECEIPT_PULSE_DIGIT, DispatchPulseDigitReceipt}, {RECEIPT_CALLER_ID, DispatchCallerIdReceipt},
    {RECEIPT_SILENCE, DispatchSilenceReceipt},        {RECEIPT_DTMF, DispatchDtmfReceipt},
    {RECEIPT_LEVEL, DispatchLevelReceipt},            {RECEIPT_FAX_CREDIT, DispatchFaxCreditReceipt},
    {RECEIPT_POLARITY, DispatchPolarityReceipt},      {RECEIPT_LINE_EVENT, DispatchLineEventReceipt},
};

TReceiptHandler lpfnFindHandler(ULONG dwType) {
  for (const TReceiptEntry& Entry : kReceiptHandlers) {
    if (Entry.dwType == dwType) {
      return Entry.lpfnHandler;
    }
  }
  return nullptr;
}

void DispatchReceipt(TMainExt* lpMainExt, ULONG dwSlot, const TBoard* lpBoard, const ULONG* adwPacket,
                     ULONG dwBytes) {
  const ULONG dwWord0 = adwPacket[kHeaderWords];
  const TReceipt Receipt{dwWord0 >> 24, (dwWord0 >> 16) & 0xFF, dwWord0 & 0xFFFF, adwPacket, dwBytes,
                         &adwPacket[kHeaderWords], dwBytes - HPI_HEADER_SIZE};
  const ULONG dwLine = dwFindReceiptLine(lpBoard, dwSlot, Receipt, adwPacket, dwBytes);
  if (dwLine >= dwLineCount(lpBoard)) {
    return;
  }
  if (blIsCopiedType(Receipt.dwType)) {
    CopyToMonitor(LOG_MINOR_LINE_RECEIPT, dwSlot, dwLine, adwPacket, dwBytes);
  }
  const TReceiptHandler lpfnHandler = lpfnFindHandler(Receipt.dwType);
  if (lpfnHandler == nullptr) {
    LogPrintf("ERROR> 'dwDispatchPacket'. Unknown receipt. Header=%0X", dwWord0);
    return;
  }
  lpfnHandler(lpMainExt, dwSlot, dwLine, &Receipt);
}

}  // namespace

NTSTATUS dwDispatchPacket(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (lpBoard->dwPassErrorState != 0) {
    MarkBoardLinesFailed(lpBoard);
    return STATUS_IO_DEVICE_ERROR;
  }
  if (dwBytes < kMinReceiptBytes || dwBytes > IN_STREAM_MAX_PACKET) {
    LogPrintf("ERROR>'dwDispatchPacket'. Incorrect receipt size=%d from device %d", dwBytes, dwSlot);
    return STATUS_SUCCESS;
  }
  // The packet in words, zero beyond its own bytes: no handler reads what it did not bring.
  // The board's receipt words are kept zero, so that only the packet's own words are written
  // and cleared again.
  ULONG* adwPacket = lpBoard->adwReceiptWords;
  RtlCopyMemory(adwPacket, lpbPacket, dwBytes);
  DispatchReceipt(lpMainExt, dwSlot, lpBoard, adwPacket, dwBytes);
  RtlZeroMemory(adwPacket, dwBytes);
  return STATUS_SUCCESS;
}
