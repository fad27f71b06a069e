// Configuration receipts.
//
// Formats: each receipt is one packet; w is its first payload word (packet bytes 12-15).
//   DSP configuration receipt, w bits 19-16 = 0xE: bytes 16-19 the image version, then
//     (u16 code, u16 value) weight entries up to the packet's Size. The k-th such receipt
//     (counting from 0) carries the weights of DSP k.
//   Resource map, w bits 23-16 = 0x0D: w of 0x1000000 or more announces the element count
//     (w & 0xFFFF, at most 4096); otherwise w & 0xFFFF is the element's sequence number and
//     the 20-byte TBoardResource follows at byte 16 (Size at least 36).
// Order: the two kinds may come in any order. The map is complete when the announced count
// of elements has come, numbered 0, 1, 2 ...; the DSP receipts are complete once the map is
// and as many have come as the map has DSPs (attic DSPs and the main DSP). The firmware
// sends the map first: the accounting starts when the map is complete, so weights that come
// before it are cleared again.
// Trace packets: one rule while the receipts are read and while the board runs: 0x10 in
// bits 23-16 of the address word (the firmware's mark), or 0x0B1 in bits 27-16. No other
// resource address has 0x10 or 0xB1 in bits 23-16.
#include "board_receipts.h"

#include <quill/hpi_header.h>
#include <quill/log_records.h>

#include "board_resources.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "stream_exchange.h"
#include "tracer_device.h"
#include "tsp_control.h"
#include "tsp_resources.h"

namespace {

constexpr ULONG kRunningTraceMark = 0x0B1;
constexpr ULONG kHoldingRingSize = 8 * 1024;
constexpr ULONG kEmptyPollLimit = 8000;
constexpr ULONG kEmptyPollLimitMj = 4000;
constexpr ULONG kPollWaitMs = 5;
constexpr ULONG kReceiptWordOffset = HPI_HEADER_SIZE;
constexpr ULONG kReceiptDataOffset = RECEIPT_ELEMENT_OFFSET;
constexpr ULONG kDspReceiptEntries = RECEIPT_DSP_ENTRIES_OFFSET;
constexpr ULONG kMapElementReceiptSize = RECEIPT_ELEMENT_SIZE;

struct TUnpackState {
  TMemBlock mbHolding;
  ULONG dwHoldingLimit;  // the kept receipts must fit the Rx buffer
  BOOLEAN blAnnounced;
  ULONG dwAnnounced;
  ULONG dwElements;
  BOOLEAN blMapDone;
  BOOLEAN blDspDone;
};

ULONG dwReadWord(const UCHAR* lpbAt) {
  ULONG dwWord;
  RtlCopyMemory(&dwWord, lpbAt, sizeof(dwWord));
  return dwWord;
}

USHORT wReadHalf(const UCHAR* lpbAt) {
  USHORT wHalf;
  RtlCopyMemory(&wHalf, lpbAt, sizeof(wHalf));
  return wHalf;
}

NTSTATUS dwFail(TMainExt* lpMainExt, USHORT wWhy, NTSTATUS dwStatus) {
  lpMainExt->lpwPack[0] = wWhy;
  return dwStatus;
}

// Exchanges with nothing to send; the bytes received, 0 for none.
NTSTATUS dwPollBoard(TMainExt* lpMainExt, ULONG dwSlot, PULONG lpdwReceived) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  *lpdwReceived = 0;
  if (!HDMA_IsChannelActive(dwSlot)) {
    LogPrintf("ERROR>'dwReadReceipt': HDMA_IsChannelActive return 0");
    return STATUS_IO_DEVICE_ERROR;
  }
  uint32_t u32Ready = 0;
  const uint32_t u32ReadyError = HDMA_GetChannelReady(dwSlot, &u32Ready);
  if (u32ReadyError != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR>'dwReadReceipt': HDMA_GetChannelReady return dwError=%0X", u32ReadyError);
    lpMainExt->dwPack = u32ReadyError;
    return STATUS_IO_DEVICE_ERROR;
  }
  if (u32Ready == 0) {
    return STATUS_SUCCESS;
  }
  uint32_t u32Received = 0;
  const uint32_t u32Error =
      HDMA_Exchange(dwSlot, nullptr, 0, lpBoard->lpbIoRxBuffer, lpBoard->dwIoRxBufferSize, &u32Received);
  if (u32Error == HDMAERROR_CHANNEL_NOTCONFIG) {
    LogPrintf("ERROR>'dwReadReceipt': 'HDMA_Exchange' return 'HDMAERROR_CHANNEL_NOTCONFIG'");
    lpMainExt->dwPack = u32Error;
    return STATUS_IO_DEVICE_ERROR;
  }
  if (u32Error != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR>'dwReadReceipt': HDMA_Exchange return dwError=%0X", u32Error);
    DumpExchangeError(lpBoard,
                      "ERROR>'dwReadReceipt': dwDebugSizeInBytes> DEBUG_DUMP_DW_SIZE*sizeof(DWORD), dwDebugSizeInBytes=%d",
                      "DEBUG DATA from 'dwReadReceipt'. dwSizeInBytes=%d");
    return STATUS_SUCCESS;
  }
  *lpdwReceived = u32Received;
  return STATUS_SUCCESS;
}

// A DSP configuration receipt: the image version and, unless the image gave them, weights.
NTSTATUS dwTakeDspReceipt(TMainExt* lpMainExt, TBoard* lpBoard, const UCHAR* lpbReceipt, ULONG dwSize) {
  const ULONG dwWord = dwReadWord(lpbReceipt + kReceiptWordOffset);
  if (dwSize < kDspReceiptEntries) {
    LogPrintf("_UnpackBrdConfigQvt> Error. Unrecognized input receipt=%0X", dwWord);
    return dwFail(lpMainExt, BOARD_INIT_BAD_RECEIPT, STATUS_IO_DEVICE_ERROR);
  }
  lpBoard->ImageVersion = dwReadWord(lpbReceipt + kReceiptDataOffset);
  const ULONG dwDsp = lpBoard->dwConfigReceipts++;
  if (lpBoard->bWeightsFromImage) {
    return STATUS_SUCCESS;
  }
  for (ULONG dwAt = kDspReceiptEntries; dwAt + sizeof(ULONG) <= dwSize; dwAt += sizeof(ULONG)) {
    const USHORT wCode = wReadHalf(lpbReceipt + dwAt);
    const USHORT wValue = wReadHalf(lpbReceipt + dwAt + sizeof(USHORT));
    if (!NT_SUCCESS(dwSetWeightMap(lpBoard, dwGetTmsIndexOfPosition(&lpBoard->Tsp, dwDsp), wCode, wValue))) {
      LogPrintf("_UnpackBrdConfigQvt> Error. Unrecognized input receipt=%0X", dwWord);
      return dwFail(lpMainExt, BOARD_INIT_BAD_RECEIPT, STATUS_IO_DEVICE_ERROR);
    }
  }
  return STATUS_SUCCESS;
}

void CompleteMap(TBoard* lpBoard, TUnpackState* lpState, PUCHAR lpbLineKinds) {
  dwParseBoardResources(lpBoard, lpState->dwAnnounced, lpbLineKinds);
  LogPrintf("DEBUG> Attic TMS count=%d", lpBoard->Tsp.dwTmsCount - 1);
  InitTspControl(&lpBoard->Tsp);
  lpState->blMapDone = TRUE;
}

// One receipt of the resource map: the announcement or the next element.
NTSTATUS dwTakeMapReceipt(TMainExt* lpMainExt, TBoard* lpBoard, TUnpackState* lpState, const UCHAR* lpbReceipt,
                          ULONG dwSize, PUCHAR lpbLineKinds) {
  const ULONG dwWord = dwReadWord(lpbReceipt + kReceiptWordOffset);
  const ULONG dwNumber = dwWord & RECEIPT_MAP_INDEX_MASK;
  if (dwWord >= RECEIPT_MAP_COUNT_LIMIT) {
    if (dwNumber > QUILLMX_BOARD_RESOURCES) {
      return dwFail(lpMainExt, BOARD_INIT_TOO_MANY_MAP_ELEMENTS, STATUS_TOO_MANY_COMMANDS);
    }
    if (lpState->blAnnounced) {
      return dwFail(lpMainExt, BOARD_INIT_MAP_ELEMENT_ORDER, STATUS_TOO_MANY_COMMANDS);
    }
    lpState->blAnnounced = TRUE;
    lpState->dwAnnounced = dwNumber;
  } else {
    if (!lpState->blAnnounced || lpState->blMapDone || dwNumber != lpState->dwElements) {
      return dwFail(lpMainExt, BOARD_INIT_MAP_ELEMENT_ORDER, STATUS_TOO_MANY_COMMANDS);
    }
    if (dwSize < kMapElementReceiptSize) {
      LogPrintf("_UnpackBrdConfigQvt> Error. Unrecognized input receipt=%0X", dwWord);
      return dwFail(lpMainExt, BOARD_INIT_BAD_RECEIPT, STATUS_IO_DEVICE_ERROR);
    }
    RtlCopyMemory(&lpBoard->Resources[lpState->dwElements++], lpbReceipt + kReceiptDataOffset,
                  sizeof(TBoardResource));
  }
  if (!lpState->blMapDone && lpState->dwElements == lpState->dwAnnounced) {
    CompleteMap(lpBoard, lpState, lpbLineKinds);
  }
  return STATUS_SUCCESS;
}

// Any other receipt waits for the first DPC pass; one the Rx buffer could not hold is lost.
void KeepReceipt(TUnpackState* lpState, const UCHAR* lpbReceipt, ULONG dwSize) {
  const ULONG dwStride = dwHpiPacketStride(static_cast<USHORT>(dwSize));
  TMemBlock* lpRing = &lpState->mbHolding;
  if (dwGetMemBlockUsed(lpRing) + dwStride > lpState->dwHoldingLimit ||
      _dwWriteMemBlock(lpRing, lpbReceipt, dwStride, 1) == 0) {
    LogPrintf("ERROR>'_UnpackBrdConfigQvt'. No room to keep the receipt. Size=%d, Header=%0X", dwSize,
              dwReadWord(lpbReceipt));
  }
}

NTSTATUS dwTakeReceipt(TMainExt* lpMainExt, TBoard* lpBoard, TUnpackState* lpState, const UCHAR* lpbReceipt,
                       ULONG dwSize, PUCHAR lpbLineKinds) {
  if (blIsAssertionWord(dwReadWord(lpbReceipt))) {
    return dwFail(lpMainExt, BOARD_INIT_ASSERTION, STATUS_IO_DEVICE_ERROR);
  }
  if (dwSize < kReceiptDataOffset) {
    KeepReceipt(lpState, lpbReceipt, dwSize);
    return STATUS_SUCCESS;
  }
  const ULONG dwWord = dwReadWord(lpbReceipt + kReceiptWordOffset);
  NTSTATUS dwStatus = STATUS_SUCCESS;
  if ((dwWord & RECEIPT_DSP_CONFIG_MASK) == RECEIPT_DSP_CONFIG) {
    dwStatus = dwTakeDspReceipt(lpMainExt, lpBoard, lpbReceipt, dwSize);
  } else if ((dwWord & RECEIPT_MAP_MASK) == RECEIPT_MAP_ELEMENT) {
    dwStatus = dwTakeMapReceipt(lpMainExt, lpBoard, lpState, lpbReceipt, dwSize, lpbLineKinds);
  } else {
    KeepReceipt(lpState, lpbReceipt, dwSize);
  }
  lpState->blDspDone = lpState->blMapDone && lpBoard->dwConfigReceipts >= lpBoard->Tsp.dwTmsCount;
  return dwStatus;
}

// The kept receipts become what the first DPC pass reads.
void HandOverKeptReceipts(TBoard* lpBoard, TUnpackState* lpState) {
  const ULONG dwKept = dwGetMemBlockUsed(&lpState->mbHolding);
  ReadMemBlock(&lpState->mbHolding, lpBoard->lpbIoRxBuffer + sizeof(ULONG), dwKept, TRUE);
  RtlCopyMemory(lpBoard->lpbIoRxBuffer, &dwKept, sizeof(dwKept));
  lpBoard->dwIoBufferReadedInBytes = dwKept != 0 ? dwKept + sizeof(ULONG) : 0;
  lpBoard->dwIoRxReadOffset = dwKept != 0 ? sizeof(ULONG) : 0;
}

NTSTATUS dwReadAllReceipts(TMainExt* lpMainExt, ULONG dwSlot, TUnpackState* lpState, PUCHAR lpbLineKinds) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const BOOLEAN blMj = lpBoard->dwBoardType >= BOARD_TYPE_QUILLMW && lpBoard->dwBoardType <= BOARD_TYPE_QUILLMR;
  const ULONG dwPollLimit = blMj ? kEmptyPollLimitMj : kEmptyPollLimit;
  ULONG dwPolls = 0;
  for (;;) {
    const UCHAR* lpbReceipt = nullptr;
    ULONG dwSize = 0;
    NTSTATUS dwStatus = dwReadReceipt(lpMainExt, dwSlot, &lpbReceipt, &dwSize);
    if (!NT_SUCCESS(dwStatus)) {
      return dwFail(lpMainExt, BOARD_INIT_RECEIPT_READ, dwStatus);
    }
    FlushTracer(lpMainExt);
    FlushMonitorLog();
    if (lpbReceipt == nullptr) {
      if (lpState->blMapDone && lpState->blDspDone) {
        return STATUS_SUCCESS;
      }
      dwSleepMs(kPollWaitMs);
      if (++dwPolls >= dwPollLimit) {
        return dwFail(lpMainExt, BOARD_INIT_NO_RECEIPT, STATUS_DEVICE_NOT_READY);
      }
      continue;
    }
    dwStatus = dwTakeReceipt(lpMainExt, lpBoard, lpState, lpbReceipt, dwSize, lpbLineKinds);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
  }
}

}  // namespace

BOOLEAN blIsTraceAddress(ULONG dwAddress) {
  return blIsTracePacket(dwAddress) || ((dwAddress >> 16) & 0xFFF) == kRunningTraceMark;
}

NTSTATUS _UnpackBrdConfigQvt(TMainExt* lpMainExt, ULONG dwSlot, PUCHAR lpbLineKinds) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TUnpackState State{};
  if (dwOpenMemBlock(&State.mbHolding, kHoldingRingSize) == 0) {
    return STATUS_NO_MEMORY;
  }
  State.dwHoldingLimit = lpBoard->dwIoRxBufferSize - sizeof(ULONG);
  lpBoard->dwConfigReceipts = 0;
  lpBoard->dwIoBufferReadedInBytes = 0;
  lpBoard->dwIoRxReadOffset = 0;
  const NTSTATUS dwStatus = dwReadAllReceipts(lpMainExt, dwSlot, &State, lpbLineKinds);
  if (NT_SUCCESS(dwStatus)) {
    HandOverKeptReceipts(lpBoard, &State);
    if (lpBoard->dwH100LineCount != 0) {
      lpBoard->bH100Present = 1;
    }
    LogPrintf("DEBUG> H100 line count=%d", lpBoard->dwH100LineCount);
  }
  CloseMemBlock(&State.mbHolding);
  return dwStatus;
}

NTSTATUS dwReadReceipt(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR** lppReceipt, PULONG lpdwSize) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  *lppReceipt = nullptr;
  *lpdwSize = 0;
  if (lpBoard->dwIoRxReadOffset >= lpBoard->dwIoBufferReadedInBytes) {
    lpBoard->dwIoBufferReadedInBytes = 0;
    lpBoard->dwIoRxReadOffset = 0;
    ULONG dwReceived;
    const NTSTATUS dwStatus = dwPollBoard(lpMainExt, dwSlot, &dwReceived);
    if (!NT_SUCCESS(dwStatus) || dwReceived <= sizeof(ULONG)) {
      return dwStatus;
    }
    lpBoard->dwIoBufferReadedInBytes = dwReceived;
    lpBoard->dwIoRxReadOffset = sizeof(ULONG);
  }
  while (lpBoard->dwIoRxReadOffset < lpBoard->dwIoBufferReadedInBytes) {
    const ULONG dwOffset = lpBoard->dwIoRxReadOffset;
    const ULONG dwLeft = lpBoard->dwIoBufferReadedInBytes - dwOffset;
    const UCHAR* lpbPacket = lpBoard->lpbIoRxBuffer + dwOffset;
    const USHORT wSize = dwLeft >= sizeof(USHORT) ? wReadHalf(lpbPacket) : 0;
    if (wSize < HPI_HEADER_SIZE || wSize > dwLeft) {
      LogPrintf("ERROR>'dwReadReceipt': lpHPIHdr->Size>= lpBoard->dwIoBufferReadedInBytes");
      lpBoard->dwIoRxReadOffset = lpBoard->dwIoBufferReadedInBytes;
      return STATUS_NOT_MAPPED_VIEW;
    }
    const ULONG dwStride = dwHpiPacketStride(wSize);
    lpBoard->dwIoRxReadOffset = dwStride < dwLeft ? dwOffset + dwStride : lpBoard->dwIoBufferReadedInBytes;
    if (blIsTraceAddress(dwReadWord(lpbPacket + offsetof(THPIHdr, dwAddress)))) {
      WriteTracerRecord(lpMainExt, dwSlot, lpbPacket, wSize);
      continue;
    }
    WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_CONFIG_RECEIPT, dwSlot, 0, 0,
                       reinterpret_cast<const ULONG*>(lpbPacket), dwStride / sizeof(ULONG));
    *lppReceipt = lpbPacket;
    *lpdwSize = wSize;
    return STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;
}
