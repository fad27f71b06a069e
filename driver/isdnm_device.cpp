#include "isdnm_device.h"

#include <quill/device_names.h>
#include <quill/hpi_header.h>
#include <quill/isdnm_records.h>
#include <quill/log_records.h>

#include "board_checks.h"
#include "command_queue.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "play_engine.h"
#include "process_context.h"
#include "ring_device.h"

namespace {

// Bounds the records taken in one call, since the copy loop runs with the device lock held.
constexpr ULONG kMaxRounds = 8192;
constexpr ULONG kQuietTicks = 10;  // a waiting reader gets what the ring holds after these

// Whole records (each headed by TIsdnmMessageHeader, its length raised to a multiple of 4)
// while each is shorter than the room left.
ULONG dwGetIsdnmData(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom) {
  if (lpbOut == nullptr || dwRoom == 0) {
    return 0;
  }
  TMemBlock* lpRing = &lpContext->mbRing;
  ULONG dwCopied = 0;
  ULONG dwRounds = 0;
  for (; dwRounds < kMaxRounds; ++dwRounds) {
    ULONG dwLength;
    if (dwGetMemBlockUsed(lpRing) <= ISDNM_HEADER_SIZE || !blPeekMemBlockLength(lpRing, &dwLength)) {
      break;
    }
    // The stored header holds the unpadded length, but the dispatch writes the packet padded, so
    // the step must be rounded the same way or the next header would be missed. A length of 41
    // steps 44 bytes.
    dwLength = (dwLength + 3) & ~3u;
    // The comparison is strict, so a record that would exactly fill the room stays in the ring.
    // With room for 100 bytes and records of 40, two are copied and the third stops the loop
    // because 40 >= 20. If the first record is already too long, the result is 0 and the record
    // stays.
    if (dwLength <= ISDNM_HEADER_SIZE || dwLength >= dwRoom - dwCopied ||
        ReadMemBlock(lpRing, lpbOut + dwCopied, dwLength, TRUE) == 0) {
      break;
    }
    dwCopied += dwLength;
  }
  if (dwRounds == kMaxRounds) {
    LogPrintf("ERROR>'dwGetIsdnmData'. dwBugCheckCounter>= 1024*8.");
  }
  return dwCopied;
}

// One WRITE record at the head of dwLeft bytes: checked, then queued to its ISDNM line as
// one class-'H' packet. *lpdwLength: the bytes the record takes (its length raised to a
// multiple of 4, at most what is left).
NTSTATUS dwSendIsdnmRecord(TMainExt* lpMainExt, const UCHAR* lpbRecord, ULONG dwLeft, PULONG lpdwLength) {
  TIsdnmMessageHeader Header{};
  if (dwLeft >= sizeof(Header)) {
    RtlCopyMemory(&Header, lpbRecord, sizeof(Header));
  }
  // A tail shorter than a header is refused here, before any field of the zeroed header is used.
  if (dwLeft < sizeof(Header) || Header.dwLenInBytes > dwLeft) {
    LogPrintf("ERROR> '( dwLenInBytes> dwLenForWrite)'");
    return STATUS_NOT_MAPPED_DATA;
  }
  if (Header.dwLenInBytes < ISDNM_WRITE_RECORD_MIN) {
    LogPrintf("ERROR> '( dwLenInBytes< ( sizeof( TIsdnmMessageHeader)+ 4)'");
    return STATUS_NOT_MAPPED_DATA;
  }
  if (Header.dwMedia != LOG_MESSAGE_MEDIA) {
    LogPrintf("ERROR> '( lpIsdnmHeader->dwMedia!= LOG_MESSAGE_MEDIA)'");
    return STATUS_NOT_MAPPED_DATA;
  }
  TBoard* lpBoard;
  // The lock is held until the packet is queued, so the line count and the line ID come from the
  // same locked board. On failure *lpdwLength stays unset, and the caller reads it only on
  // success.
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, Header.dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (Header.dwLineNumber >= lpBoard->dwIsdnmLineAmount) {
    LogPrintf("ERROR> Error call 'lpIsdnmHeader->dwLineNumber>= lpBoard->dwIsdnmLineAmount'");
    dwStatus = STATUS_NOT_MAPPED_DATA;
  } else {
    dwStatus = __QueueCommand(lpMainExt, Header.dwBoardHandle, nullptr, lpBoard->dwIsdnmLineID[Header.dwLineNumber],
                              lpbRecord + sizeof(Header), Header.dwLenInBytes - sizeof(Header), QUEUE_CLASS_ISDNM,
                              QUEUE_ADDRESS_DIRECT, Header.dwLineNumber, LOG_MINOR_ISDNM_COMMAND);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  // The last record need not be padded: length 42 with 42 bytes left would round to 44 and is cut
  // to 42, so the caller's offset cannot pass the end of the buffer.
  const ULONG dwPadded = (Header.dwLenInBytes + 3) & ~3u;
  *lpdwLength = dwPadded < dwLeft ? dwPadded : dwLeft;
  return dwStatus;
}

// IOCTL_ISDNM_COMMAND's command to a line of the locked board: an emulation block size is
// checked and kept first; the command goes to the line's interface.
NTSTATUS dwSendIsdnmLineCommand(TMainExt* lpMainExt, TBoard* lpBoard, const TIsdnmCommand& Command) {
  const ULONG dwSlot = Command.dwBoardHandle;
  const ULONG dwLine = Command.bCommand[2];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if (Command.bCommand[1] == EMUL_SIZE_10MS) {
    const ULONG dwBlockSize = Command.dwCommand[1];
    // A block goes to the board whole in one packet: a larger one could not be sent.
    if (dwBlockSize < ISDNM_EMUL_SIZE_MIN || dwBlockSize > ISDNM_EMULATION_BLOCK_MAX) {
      LogPrintf("ERROR> Invalid value for 'EMUL_SIZE_10MS'. dwLine=%d, dwIsdnmEmuBlockSize=%d", dwLine, dwBlockSize);
      return STATUS_INVALID_PARAMETER;
    }
    lpLine->dwIsdnmEmuBlockSize = dwBlockSize;
  }
  return __QueueCommand(lpMainExt, dwSlot, lpLine, lpLine->dwAddressID, Command.bCommand, Command.dwSize,
                        QUEUE_CLASS_ISDNM, QUEUE_ADDRESS_DIRECT, dwLine, LOG_MINOR_ISDNM_COMMAND);
}

// The packet, then zeros up to its padded length, committed together: the bytes that follow
// the packet in the receive buffer are not the packet's.
BOOLEAN blWritePaddedPacket(TMemBlock* lpRing, const UCHAR* lpbPacket, ULONG dwSize, ULONG dwPadded) {
  const UCHAR abFill[3] = {};
  const ULONG dwFill = dwPadded - dwSize;
  return _dwWriteMemBlock(lpRing, lpbPacket, dwSize, dwFill == 0 ? 1 : 0) != 0 &&
         (dwFill == 0 || _dwWriteMemBlock(lpRing, abFill, dwFill, 1) != 0);
}

}  // namespace

NTSTATUS dwCreateIsdnmDevice(TMainExt* lpMainExt) {
  return dwCreateRingDevice(lpMainExt, &lpMainExt->Isdnm, DEVICE_TAG_ISDNM, QUILLMX_ISDNM_DEVICE_NAME,
                            QUILLMX_ISDNM_DOS_NAME, FALSE);
}

NTSTATUS dwOpenIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp) {
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  ULONG dwFree;
  {
    TSideDeviceMutex mutex(lpSide);
    if (lpContext->blOpen) {
      return STATUS_DEVICE_BUSY;
    }
    // The process context is added before the ring is allocated, so a failed allocation has to
    // remove it again.
    NTSTATUS dwStatus = dwAddProcessContext(lpMainExt, lpIrp);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    TMemBlock mbRing;
    if (dwOpenMemBlock(&mbRing, ISDNM_RING_SIZE) == 0) {
      RemoveProcessContext(lpMainExt, lpIrp);
      return STATUS_NO_MEMORY;
    }
    // The ring is allocated outside this lock and published inside it, with blOpen set last. The
    // dispatch tests blOpen under the same lock and so finds either a closed device or a complete
    // ring.
    TSideDeviceLock lock(lpSide);
    lpContext->mbRing = mbRing;
    lpContext->dwTickCount = 0;
    __atomic_store_n(&lpContext->blOpen, TRUE, __ATOMIC_RELAXED);
    dwFree = dwGetMemBlockFree(&lpContext->mbRing);
  }
  LogPrintf("ISDNM device open success, FreeSize of MemBlock=%d", dwFree);
  return STATUS_SUCCESS;
}

void CloseIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp) {
  // The ring is closed before the process context goes, the reverse of the order in the open.
  CloseRingDevice(&lpMainExt->Isdnm, STATUS_SUCCESS, dwGetIsdnmData);
  RemoveProcessContext(lpMainExt, lpIrp);
  LogPrintf("ISDNM device close success..");
}

NTSTATUS dwIsdnmDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_DEVICE_NOT_READY;
  }
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  PUCHAR lpbBuffer = lpGetSystemBuffer(lpIrp);
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
  if (lpContext->lpPendingIrp != nullptr) {
    return STATUS_DEVICE_BUSY;
  }
  // A read of length zero is a request to throw away what the ring holds.
  if (dwLength == 0) {
    EmptyMemBlock(&lpContext->mbRing);
    return STATUS_SUCCESS;
  }
  if (lpbBuffer == nullptr || dwLength <= ISDNM_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  // Equality also waits, because a single record as long as the buffer would not be copied. With
  // 100 bytes stored, a read of 200 waits; with 300 it is served at once. A read that may not wait
  // returns the whole records that fit, possibly none.
  if (dwGetMemBlockUsed(&lpContext->mbRing) <= dwLength && blMayPend(lpIrp)) {
    return dwPendRingRead(lpContext, lpIrp, dwLength);
  }
  lpIrp->IoStatus.Information = dwGetIsdnmData(lpContext, lpbBuffer, dwLength);
  return STATUS_SUCCESS;
}

NTSTATUS dwIsdnmDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_DEVICE_NOT_READY;
  }
  const UCHAR* lpbRecords = lpGetSystemBuffer(lpIrp);
  if (lpbRecords == nullptr || dwLength < ISDNM_HEADER_SIZE) {
    return STATUS_INVALID_PARAMETER;
  }
  // Held over the whole loop, so the records of two writes do not mix.
  TSideDeviceMutex mutex(&lpMainExt->Isdnm);
  ULONG dwUsed = 0;
  while (dwUsed < dwLength) {
    ULONG dwRecordLength;
    const NTSTATUS dwStatus = dwSendIsdnmRecord(lpMainExt, lpbRecords + dwUsed, dwLength - dwUsed, &dwRecordLength);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    // Records of 41 and 42 bytes in a write of 86 advance by 44 and then by 42, which ends the
    // loop exactly at the length.
    dwUsed += dwRecordLength;
  }
  lpIrp->IoStatus.Information = dwUsed;
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlIsdnmCommand(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_DEVICE_NOT_READY;
  }
  TIsdnmCommand Command;
  RtlCopyMemory(&Command, lpRequest->lpBuffer, sizeof(Command));
  if (Command.dwSize > ISDNM_COMMAND_MAX) {
    return STATUS_INVALID_PARAMETER;
  }
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, Command.dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG dwLine = Command.bCommand[2];
  // For a line beyond the board's, dwStatus keeps the success of the lock and the request succeeds
  // without queuing anything.
  if (dwLine < lpBoard->dwMaxLines) {
    dwStatus = dwSendIsdnmLineCommand(lpMainExt, lpBoard, Command);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

void DispatchIsdnmMessage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr) {
    return;
  }
  if (dwSize < HPI_HEADER_SIZE + sizeof(ULONG)) {
    LogPrintf("ERROR> 'DispatchIsdnmMessage'. Incorrect message size=%d", dwSize);
    return;
  }
  const ULONG dwPadded = (dwSize + 3) & ~3u;
  const TIsdnmMessageHeader Header{ISDNM_HEADER_SIZE + dwSize, LOG_MESSAGE_MEDIA, dwSlot, lpbPacket[14]};
  PIRP lpIrp = nullptr;
  ULONG dwCopied = 0;
  PCSTR lpszFailure = nullptr;
  {
    TSideDeviceLock lock(lpSide);
    if (!lpContext->blOpen) {
      return;
    }
    TMemBlock* lpRing = &lpContext->mbRing;
    if (dwGetMemBlockFree(lpRing) <= ISDNM_HEADER_SIZE + dwPadded) {
      lpszFailure = "ERROR> 'DispatchIsdnmMessage'. ISDNM read message buffer overflow.";
    } else if (_dwWriteMemBlock(lpRing, &Header, sizeof(Header), 0) == 0) {
      DiscardStagedMemBlock(lpRing);
      lpszFailure = "ERROR> 'DispatchIsdnmMessage'. Error call '_dwWriteMemBlock' for MsgHeader.";
    } else if (!blWritePaddedPacket(lpRing, lpbPacket, dwSize, dwPadded)) {
      DiscardStagedMemBlock(lpRing);
      lpszFailure = "ERROR> 'DispatchIsdnmMessage'. Error call '_dwWriteMemBlock'.";
    } else if (lpContext->lpPendingIrp != nullptr && dwGetMemBlockUsed(lpRing) >= lpContext->dwPendingLength) {
      lpIrp = lpTakePendingRead(lpContext);
      if (lpIrp != nullptr) {
        dwCopied = dwGetIsdnmData(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength);
      }
    }
    lpContext->dwTickCount = 0;
  }
  if (lpIrp != nullptr) {
    CompleteIrp(lpIrp, STATUS_SUCCESS, dwCopied);
  }
  if (lpszFailure != nullptr) {
    LogPrintf(lpszFailure);
  }
}

void IsdnmDeviceTick(TMainExt* lpMainExt) {
  TSideDevice* lpSide = &lpMainExt->Isdnm;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr) {
    return;
  }
  PIRP lpIrp = nullptr;
  ULONG dwCopied = 0;
  {
    TSideDeviceLock lock(lpSide);
    // The count rises only while the device is open. A packet sets it to 0, the next nine ticks
    // return here and the tenth serves the reader. On an empty ring the count just runs on until a
    // packet resets it.
    if (!lpContext->blOpen || ++lpContext->dwTickCount < kQuietTicks ||
        dwGetMemBlockUsed(&lpContext->mbRing) == 0) {
      return;
    }
    // Without an IRP to take, the records stay in the ring and only the count starts again.
    lpIrp = lpTakePendingRead(lpContext);
    if (lpIrp != nullptr) {
      dwCopied = dwGetIsdnmData(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength);
    }
    lpContext->dwTickCount = 0;
  }
  if (lpIrp != nullptr) {
    CompleteIrp(lpIrp, STATUS_SUCCESS, dwCopied);
  }
}
