#include "stream_exchange.h"

#include <quill/hpi_header.h>

#include "command_queue.h"
#include "kernel_utils.h"
#include "monitor_log.h"

namespace {

constexpr ULONG kDumpWords = 16;
constexpr ULONG kReportExchanges = 300;
constexpr ULONG kRingCount = 3;

BOOLEAN blIsMjBoard(const TBoard* lpBoard) {
  // An inclusive range test, so it depends on the numeric order of the board type constants.
  return lpBoard->dwBoardType >= BOARD_TYPE_QUILLMW && lpBoard->dwBoardType <= BOARD_TYPE_QUILLMR;
}

// Drops whatever the ring holds after a bad packet: where the next packet starts is lost.
void DropBadRing(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwRing, TMemBlock* lpRing) {
  // Read before the ring is emptied, because the log line reports it.
  const ULONG dwBytes = dwGetMemBlockUsed(lpRing);
  EmptyMemBlock(lpRing);
  __atomic_store_n(&lpMainExt->dwLoadTrace, dwRing, __ATOMIC_RELAXED);
  LogPrintf("ERROR>'dwFillIoTxBuffer'. Bad packet in the command ring %d. dwHandle=%d, %d bytes dropped", dwRing,
            dwSlot, dwBytes);
}

// Tells the DSP its block was taken without reading it: the mailbox's length word := 0.
void DropBoardMessage(ULONG dwSlot, uint32_t u32Error) {
  const SHDMAChannel* lpChannel = HDMA_GetChannel(dwSlot);
  // Without a mailbox address there is nowhere to write the empty length.
  if (lpChannel == nullptr || lpChannel->u32MailboxStart == 0) {
    return;
  }
  const uint32_t u32Empty = 0;
  const uint32_t u32WriteError = HDMA_WriteBlock(dwSlot, lpChannel->u32MailboxStart, &u32Empty, sizeof(u32Empty));
  LogPrintf("ERROR>'dwIoProcess'. DSP block dropped. dwHandle=%d, Error=%0X, WriteError=%0X", dwSlot, u32Error,
            u32WriteError);
}

// Keeps a sum and a count per board and reports after 300 exchanges: a sum of 45000 gives a mean
// of 150 microseconds. The peak in dwIDMA belongs to the whole driver, so boards share it, and
// whichever board reports first resets it.
void RecordExchangeTime(TMainExt* lpMainExt, TBoard* lpBoard, ULONG64 qwStamp) {
  const LONG64 llMicroseconds = dwGetElapsedMicroseconds(qwStamp);
  // A zero or negative interval counts as 0, which keeps the cast to unsigned from producing a
  // huge time.
  const ULONG dwMicroseconds = llMicroseconds > 0 ? static_cast<ULONG>(llMicroseconds) : 0;
  lpBoard->qwExchangeTimeSum += dwMicroseconds;
  if (dwMicroseconds > __atomic_load_n(&lpMainExt->dwIDMA, __ATOMIC_RELAXED)) {
    __atomic_store_n(&lpMainExt->dwIDMA, dwMicroseconds, __ATOMIC_RELAXED);
  }
  if (++lpBoard->dwExchangeCount < kReportExchanges) {
    return;
  }
  const ULONG dwMean = static_cast<ULONG>(lpBoard->qwExchangeTimeSum / kReportExchanges);
  __atomic_store_n(&lpMainExt->dwLoadTrace, dwMean, __ATOMIC_RELAXED);
  LogPrintf("DEBUG>'HPI_Exchange'.IoDur(mks), Max=%d, Mean=%d", __atomic_load_n(&lpMainExt->dwIDMA, __ATOMIC_RELAXED),
            dwMean);
  lpBoard->qwExchangeTimeSum = 0;
  lpBoard->dwExchangeCount = 0;
  __atomic_store_n(&lpMainExt->dwIDMA, 0, __ATOMIC_RELAXED);
}

// Before the exchange the interrupt owner quiets its interrupt: the MJ boards turn their
// PCI interrupt off for the exchange, the others acknowledge the bridge interrupt. A board
// whose interrupt would not clear stays quiet.
void QuietOwnerInterrupt(TMainExt* lpMainExt, TBoard* lpBoard, ULONG dwSlot) {
  if (!__atomic_load_n(&lpBoard->bInterruptOwner, __ATOMIC_ACQUIRE) ||
      __atomic_load_n(&lpMainExt->bInterruptStuck, __ATOMIC_ACQUIRE)) {
    return;
  }
  if (blIsMjBoard(lpBoard)) {
    HDMA_CtrlPCIInt(dwSlot, 0);
  } else {
    HDMA_AckPlxInterrupt(dwSlot);
  }
}

void RestoreOwnerInterrupt(TMainExt* lpMainExt, TBoard* lpBoard, ULONG dwSlot) {
  // The flags are read again here, so an interrupt marked stuck during the exchange stays off.
  // Boards outside the MJ range need nothing, as they were acknowledged rather than turned off.
  if (__atomic_load_n(&lpBoard->bInterruptOwner, __ATOMIC_ACQUIRE) && blIsMjBoard(lpBoard) &&
      !__atomic_load_n(&lpMainExt->bInterruptStuck, __ATOMIC_ACQUIRE)) {
    HDMA_CtrlPCIInt(dwSlot, 1);
  }
}

NTSTATUS dwExchange(TMainExt* lpMainExt, TBoard* lpBoard, ULONG dwSlot) {
  uint32_t u32Ready = 0;
  const uint32_t u32ReadyError = HDMA_GetChannelReady(dwSlot, &u32Ready);
  if (u32ReadyError != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR>'dwIoProcess'. 'HDMA_GetChannelReady' return %0X", u32ReadyError);
    return STATUS_IO_DEVICE_ERROR;
  }
  // A DSP that is not ready is no error: dwIoTxBytes is untouched and the same block is offered on
  // a later call.
  if (u32Ready == 0) {
    return STATUS_SUCCESS;
  }
  const ULONG64 qwStamp = static_cast<ULONG64>(KeQueryPerformanceCounter(nullptr).QuadPart);
  uint32_t u32Received = 0;
  const uint32_t u32Error = HDMA_Exchange(dwSlot, reinterpret_cast<const uint32_t*>(lpBoard->lpbIoTxBuffer),
                                          lpBoard->dwIoTxBytes, lpBoard->lpbIoRxBuffer, lpBoard->dwIoRxBufferSize,
                                          &u32Received);
  // Timed before the result is checked, so failed exchanges count in the mean and the peak too.
  RecordExchangeTime(lpMainExt, lpBoard, qwStamp);
  if (u32Error == HDMAERROR_SUCCESS) {
    lpBoard->dwIoTxBytes = 0;
    lpBoard->dwIoBufferReadedInBytes = u32Received;
    // The first word of the received block is skipped, so reading starts at offset 4; 0 means
    // nothing came.
    lpBoard->dwIoRxReadOffset = u32Received != 0 ? sizeof(ULONG) : 0;
    return STATUS_SUCCESS;
  }
  LogPrintf("ERROR> 'dwIoProcess'.'HPI_Exchange' return %0X", u32Error);
  // Handled before the dump, so the Rx buffer is not read as debug data for this error.
  if (u32Error == HDMAERROR_CHANNEL_NOTCONFIG) {
    __atomic_store_n(&lpMainExt->dwPack, u32Error, __ATOMIC_RELAXED);
    LogPrintf("ERROR>'dwIoProcess'.'HPI_Exchange' return 'HDMAERROR_CHANNEL_NOTCONFIG'");
    return STATUS_IO_DEVICE_ERROR;
  }
  DumpExchangeError(lpBoard,
                    "ERROR>'dwIoProcess'. dwDebugSizeInBytes> DEBUG_DUMP_DW_SIZE*sizeof(DWORD), dwDebugSizeInBytes=%d",
                    "DEBUG DATA from 'dwIoProcess'. dwSizeInBytes=%d");
  if (blIsRxSizeError(u32Error)) {
    DropBoardMessage(dwSlot, u32Error);
    return STATUS_IO_DEVICE_ERROR;
  }
  // Other errors answer success, but dwIoTxBytes still holds the block's size, so the block is
  // sent again later.
  return STATUS_SUCCESS;
}

}  // namespace

BOOLEAN blIsRxSizeError(uint32_t u32Error) {
  return u32Error == HDMAERROR_RX_OVERSIZE || u32Error == HDMAERROR_RX_SIZE;
}

NTSTATUS dwFillIoTxBuffer(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (lpBoard->dwIoTxBytes != 0) {
    return STATUS_SUCCESS;
  }
  // The order is the sending priority, and the index is what DropBadRing logs and stores for a bad
  // packet.
  TMemBlock* aRings[kRingCount] = {&lpBoard->mbDpcTmsQueue, &lpBoard->mbIoctlTmsQueue,
                                   &lpBoard->mbE1RawTx};
  ULONG dwLimit = lpBoard->dwIoMailboxSize < lpBoard->dwIoTxBufferSize ? lpBoard->dwIoMailboxSize
                                                                        : lpBoard->dwIoTxBufferSize;
  // Leaves room for the leading count word: a mailbox of 2048 bytes and a buffer of 4096 give a
  // limit of 2044 packet bytes. A size of 4 or less gives 0 instead of wrapping.
  dwLimit = dwLimit > sizeof(ULONG) ? dwLimit - sizeof(ULONG) : 0;
  PUCHAR lpbPackets = lpBoard->lpbIoTxBuffer + sizeof(ULONG);
  ULONG dwTotal = 0;
  NTSTATUS dwStatus = STATUS_SUCCESS;
  BOOLEAN blFull = FALSE;
  for (ULONG i = 0; i < kRingCount && !blFull; ++i) {
    TMemBlock* lpRing = aRings[i];
    // A ring without a buffer is skipped, as the raw E1 ring is while its channel is closed.
    while (lpRing != nullptr && lpRing->lpbBuffer != nullptr) {
      BOOLEAN blBad;
      const ULONG dwTaken = dwTakeQueuedPacket(lpRing, lpbPackets + dwTotal, dwLimit - dwTotal, &blBad);
      if (blBad) {
        DropBadRing(lpMainExt, dwSlot, i, lpRing);
        dwStatus = STATUS_IO_DEVICE_ERROR;
        // Leaves the inner loop only: packets already taken stay in the block and the next ring is
        // still packed, while dwStatus keeps the error.
        break;
      }
      if (dwTaken == 0) {
        // Nothing taken means the ring ran out or its next packet did not fit. More than a
        // header's bytes left is read as the second case, and it stops the later rings too, so
        // they cannot use up the remaining room first.
        blFull = dwGetMemBlockUsed(lpRing) > HPI_HEADER_SIZE;
        break;
      }
      dwTotal += dwTaken;
    }
  }
  // The count word leaves itself out: packets of 24 and 16 bytes store 40, and dwIoTxBytes becomes
  // 44. With empty rings the block is still 4 bytes long, so an exchange can run and fetch the
  // DSP's data.
  RtlCopyMemory(lpBoard->lpbIoTxBuffer, &dwTotal, sizeof(dwTotal));
  lpBoard->dwIoTxBytes = dwTotal + sizeof(ULONG);
  return dwStatus;
}

NTSTATUS dwIoProcess(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (!HDMA_IsChannelActive(dwSlot)) {
    return STATUS_SUCCESS;
  }
  // Cleared before the exchange, so a pass that is not ready or fails does not leave the previous
  // block looking new.
  lpBoard->dwIoBufferReadedInBytes = 0;
  lpBoard->dwIoRxReadOffset = 0;
  QuietOwnerInterrupt(lpMainExt, lpBoard, dwSlot);
  const NTSTATUS dwStatus = dwExchange(lpMainExt, lpBoard, dwSlot);
  // Runs whatever dwExchange answered; an early return between the two calls would leave an MJ
  // board's interrupt off.
  RestoreOwnerInterrupt(lpMainExt, lpBoard, dwSlot);
  return dwStatus;
}

void RearmOwnerInterrupt(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // An MJ board gets its interrupt turned off and on again; another owner is just acknowledged.
  QuietOwnerInterrupt(lpMainExt, lpBoard, dwSlot);
  RestoreOwnerInterrupt(lpMainExt, lpBoard, dwSlot);
}

void DumpExchangeError(const TBoard* lpBoard, PCSTR lpszOversizeFormat, PCSTR lpszDataFormat) {
  ULONG dwBytes;
  RtlCopyMemory(&dwBytes, lpBoard->lpbIoRxBuffer, sizeof(dwBytes));
  // The count comes from the DSP and is capped before it sets the dump's length: 100 bytes are
  // logged as oversize, then 64 bytes, or 16 words, are shown.
  if (dwBytes > kDumpWords * sizeof(ULONG)) {
    LogPrintf(lpszOversizeFormat, dwBytes);
    dwBytes = kDumpWords * sizeof(ULONG);
  }
  LogPrintf(lpszDataFormat, dwBytes);
  // Whole words only: a count of 10 shows 2 words.
  LogHexDump("DEBUG DATA>", reinterpret_cast<const ULONG*>(lpBoard->lpbIoRxBuffer + sizeof(ULONG)),
             dwBytes / sizeof(ULONG));
}
