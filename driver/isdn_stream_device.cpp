/*
 * Carries variable-length ISDN records between the boards and one reader through a ring buffer.
 * Firmware packets enter by StoreIsdnStreamReceipt and board notices by PutIsdnStreamBoardRecord;
 * both go through dwPutStreamRecord, which also completes a waiting read. Nothing but each
 * record's own header marks where the next one starts, so records are checked before they enter
 * and leave the ring only whole. The side device's mutex is taken before its lock, and the lock
 * guards the ring and the pending read. Written records take another path: they are checked and
 * control records are copied to the monitor.
 */
#include "isdn_stream_device.h"

#include <quill/device_names.h>
#include <quill/hpi_header.h>
#include <quill/log_records.h>
#include <quill/stream_records.h>

#include "board_checks.h"
#include "driver_status.h"
#include "in_stream.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "ring_device.h"

namespace {

constexpr ULONG kHeaderBytes = sizeof(TIsdnStreamLineHeader);
// One byte more than the four header words, so a write that holds a bare header is refused.
constexpr ULONG kMinWriteRecord = 9;
constexpr ULONG kBadRingData = 0xC0000185;
constexpr ULONG kDumpBytes = 20;
constexpr ULONG kDumpWords = 32;

// The ring no longer holds a record the reader can take: the diagnostics record it and the
// device error state stops most requests.
void ReportBadRing(TMainExt* lpMainExt, TMemBlock* lpRing, ULONG dwDebug) {
  lpMainExt->dwIDMA = 0;
  lpMainExt->dwPack = 0;
  lpMainExt->dwDebug = dwDebug;
  lpMainExt->dwDeviceErrorState = kBadRingData;
  // FALSE leaves the bytes in the ring, so the dump shows the bad data without consuming it.
  ReadMemBlock(lpRing, lpMainExt->lpwPack, kDumpBytes, FALSE);
}

// The length of the record at the read position by its tag; 0 for an unknown tag.
ULONG dwStreamRecordLength(const TIsdnStreamLineHeader& Header) {
  switch (Header.wTag) {
    // A text record has only two header words, the second being its word count: w1 = 3 gives 4 + 6
    // = 10 bytes.
    case ISDN_STREAM_TEXT: return 4 + 2 * static_cast<ULONG>(Header.wBoardHandle);  // w1 = n
    // The count covers the words after the full header, so w3 = 5 gives 8 + 10 = 18 bytes.
    case ISDN_STREAM_DATA: return kHeaderBytes + 2 * static_cast<ULONG>(Header.wWordCount);
    case ISDN_STREAM_BOARD: return kHeaderBytes;
    default: return 0;
  }
}

// Moves as many whole records as fit and returns the bytes moved. The caller holds the side
// device's lock, since each record is first peeked and then taken in a second call.
ULONG dwReadIsdnStreamRecords(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom) {
  TMemBlock* lpRing = &lpContext->mbRing;
  ULONG dwCopied = 0;
  while (dwGetMemBlockUsed(lpRing) >= kHeaderBytes) {
    TIsdnStreamLineHeader Header;
    // Only a peek: the length must be known before anything is removed.
    if (ReadMemBlock(lpRing, &Header, kHeaderBytes, FALSE) != kHeaderBytes) {
      ReportBadRing(lpContext->lpMainExt, lpRing, DEBUG_CODE_STREAM_RING_READ);
      LogPrintf("ERROR> Error read 'ReadMemBlock' for 'IsdnStreamDevice'");
      break;
    }
    const ULONG dwLength = dwStreamRecordLength(Header);
    if (dwLength == 0) {
      ReportBadRing(lpContext->lpMainExt, lpRing, DEBUG_CODE_STREAM_RING_HEADER);
      LogPrintf("ERROR> Error read 'ReadMemBlock' for 'IsdnStreamDevice'. Incorrect header.");
      const ULONG adwWords[] = {Header.wTag, Header.wBoardHandle, Header.wLine, Header.wWordCount};
      LogHexDump("DEBUG> Incorrect data: ", adwWords, 4);
      break;
    }
    // A record that does not fit stays for the next read. With room for 32 bytes and two records
    // of 18, the first is copied and the second stays, as 18 > 14. dwCopied never exceeds dwRoom,
    // so the subtraction cannot wrap.
    if (dwLength > dwGetMemBlockUsed(lpRing) || dwLength > dwRoom - dwCopied) {
      break;
    }
    // TRUE consumes the record, the header peeked above included.
    ReadMemBlock(lpRing, lpbOut + dwCopied, dwLength, TRUE);
    dwCopied += dwLength;
  }
  return dwCopied;
}

// Whole records into a read buffer. A record that waits whole but does not fit the empty
// buffer fails the read with 0xC0000023 and stays, so that a reader with a small buffer
// learns why instead of getting empty reads forever.
NTSTATUS dwReadStreamInto(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom, PULONG lpdwCopied) {
  *lpdwCopied = dwReadIsdnStreamRecords(lpContext, lpbOut, dwRoom);
  if (*lpdwCopied != 0 || dwGetMemBlockUsed(&lpContext->mbRing) < kHeaderBytes) {
    return STATUS_SUCCESS;
  }
  TIsdnStreamLineHeader Header;
  ReadMemBlock(&lpContext->mbRing, &Header, kHeaderBytes, FALSE);
  const ULONG dwLength = dwStreamRecordLength(Header);
  // A 50-byte record waiting for a 32-byte buffer gives the error. An unknown tag has length 0 and
  // so gives success with no bytes; the read above has already set the device error state for it.
  return dwLength > dwRoom && dwLength <= dwGetMemBlockUsed(&lpContext->mbRing) ? STATUS_BUFFER_TOO_SMALL
                                                                                 : STATUS_SUCCESS;
}

// Checks one written record at lpbRecord (dwLeft bytes from it on); its length in bytes.
NTSTATUS dwCheckStreamWriteRecord(TMainExt* lpMainExt, const UCHAR* lpbRecord, ULONG dwLeft, PULONG lpdwLength) {
  if (dwLeft < kMinWriteRecord) {
    return STATUS_INVALID_PARAMETER;
  }
  TIsdnStreamLineHeader Header;
  RtlCopyMemory(&Header, lpbRecord, kHeaderBytes);
  const ULONG dwHandle = Header.wBoardHandle;
  // The four header words count too: 3 payload words give (3 + 4) * 2 = 14 bytes. The cast keeps
  // the sum in 32 bits for the largest count.
  const ULONG dwLength = (static_cast<ULONG>(Header.wWordCount) + 4) * 2;
  // The handle's range is tested before it indexes Boards. A slot is in use when it holds its own
  // index as handle.
  if ((Header.wTag != ISDN_STREAM_CONTROL && Header.wTag != ISDN_STREAM_LINE_CMD) || dwHandle >= QUILLMX_MAX_BOARDS ||
      lpMainExt->Boards[dwHandle].dwHandle != dwHandle || lpMainExt->Boards[dwHandle].dwIsdnmLines == 0 ||
      dwLength > dwLeft) {
    return STATUS_DATA_ERROR;
  }
  TBoard* lpBoard;
  TLine* lpLine;
  const NTSTATUS dwStatus = dwIoctlLockBoardLine(lpMainExt, dwHandle, Header.wLine, &lpBoard, &lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwHandle, &BoardLock);
  ReleaseBoardSpinLock(lpMainExt, dwHandle, &BoardLock);
  // Pairs with the successful dwIoctlLockBoardLine; the failure path above returns without
  // unlocking.
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  *lpdwLength = dwLength;
  return STATUS_SUCCESS;
}

// A control record goes to the monitor as a command copy: the whole record as u32 words.
void CopyControlRecord(const UCHAR* lpbRecord, ULONG dwLength) {
  TIsdnStreamLineHeader Header;
  RtlCopyMemory(&Header, lpbRecord, kHeaderBytes);
  if (Header.wTag != ISDN_STREAM_CONTROL) {
    return;
  }
  ULONG adwWords[LOG_TEXT_MAX / sizeof(ULONG)] = {};
  // Longer records are cut to the size of the log array.
  const ULONG dwBytes = dwLength < sizeof(adwWords) ? dwLength : sizeof(adwWords);
  RtlCopyMemory(adwWords, lpbRecord, dwBytes);
  // Rounded up to whole words: 14 bytes give 4, and the zeroed array fills the unused half of the
  // last one.
  WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, Header.wBoardHandle, Header.wLine, adwWords,
                            (dwBytes + 3) / 4);
}

// Writes one whole record into the open ring and hands the pending read what waits.
// 0 when stored, else the count of records lost to a full ring so far (this one included).
ULONG dwPutStreamRecord(TRingDeviceContext* lpContext, const void* lpRecord, ULONG dwLength) {
  PIRP lpIrp = nullptr;
  ULONG dwCopied = 0;
  ULONG dwDropped = 0;
  NTSTATUS dwReadStatus = STATUS_SUCCESS;
  {
    TSideDeviceLock lock(lpContext->lpSide);
    // A closed stream returns 0 like a stored record, so the caller logs no loss.
    if (!lpContext->blOpen) {
      return 0;
    }
    if (_dwWriteMemBlock(&lpContext->mbRing, lpRecord, dwLength, 1) == 0) {
      dwDropped = ++lpContext->dwDroppedRecords;
    } else {
      // The pending read is taken only after the write succeeded, and under the same lock, so no
      // other path can complete it as well.
      lpIrp = lpTakePendingRead(lpContext);
      if (lpIrp != nullptr) {
        // The waiting buffer may be too small for the record; the read then fails with 0xC0000023
        // and the record stays in the ring.
        dwReadStatus = dwReadStreamInto(lpContext, lpGetSystemBuffer(lpIrp), lpContext->dwPendingLength, &dwCopied);
      }
    }
  }
  // Completed after the lock is released, because completing an IRP can run completion routines of
  // other drivers.
  if (lpIrp != nullptr) {
    CompleteIrp(lpIrp, dwReadStatus, dwCopied);
  }
  return dwDropped;
}

// Whether a record from the firmware is one the reader can frame: a text record of its w1
// words holding a NUL, or a data record of its w3 words. Board records are the driver's own.
BOOLEAN blIsFirmwareRecordWhole(const UCHAR* lpbRecord, ULONG dwLength) {
  if (dwLength < sizeof(TIsdnStreamTextHeader)) {
    return FALSE;
  }
  // A text record may be shorter than the full header, so only the bytes present are copied and
  // the rest stays zero.
  TIsdnStreamLineHeader Header = {};
  RtlCopyMemory(&Header, lpbRecord, dwLength < kHeaderBytes ? dwLength : kHeaderBytes);
  if (Header.wTag == ISDN_STREAM_TEXT) {
    const ULONG dwTextBytes = dwLength - sizeof(TIsdnStreamTextHeader);
    // The length must match exactly, as a wrong one would make the reader take text for the next
    // header. The NUL lets the reader treat the text as a string that ends inside the record.
    return dwTextBytes != 0 && dwLength == dwGetIsdnStreamRecordLength(Header.wTag, Header.wBoardHandle, 0) &&
           memchr(lpbRecord + sizeof(TIsdnStreamTextHeader), 0, dwTextBytes) != nullptr;
  }
  return Header.wTag == ISDN_STREAM_DATA && dwLength >= kHeaderBytes &&
         dwLength == dwGetIsdnStreamRecordLength(Header.wTag, 0, Header.wWordCount);
}

// The first words of a rejected record, as u16 words.
void LogRecordDump(const UCHAR* lpbRecord, ULONG dwLength) {
  ULONG adwWords[kDumpWords] = {};
  // Odd lengths round up, so 7 bytes make 4 words; the cap of 32 words shows at most 64 bytes.
  const ULONG dwCount = (dwLength + 1) / 2 < kDumpWords ? (dwLength + 1) / 2 : kDumpWords;
  for (ULONG i = 0; i < dwCount; ++i) {
    adwWords[i] = lpbRecord[2 * i];
    if (2 * i + 1 < dwLength) {
      // Low byte first: bytes 34 12 in hex become 0x1234. A last odd byte has no partner and keeps
      // a zero high byte.
      adwWords[i] |= static_cast<ULONG>(lpbRecord[2 * i + 1]) << 8;
    }
  }
  LogHexDump("DEBUG> Incorrect data: ", adwWords, dwCount);
}

}  // namespace

NTSTATUS dwCreateIsdnStreamDevice(TMainExt* lpMainExt) {
  BOOLEAN blLinkFailed;
  const NTSTATUS dwStatus = dwCreateRingDevice(lpMainExt, &lpMainExt->Stream, DEVICE_TAG_ISDN_STREAM,
                                               QM_ISDN_STREAM_DEVICE_NAME, QM_ISDN_STREAM_DOS_NAME, FALSE,
                                               &blLinkFailed);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf(blLinkFailed ? "ISDN-STREAM> Error call 'IoCreateUnprotectedSymbolicLink'. Error=%0X"
                           : "ISDN-STREAM> Error call 'IoCreateDevice'. Error=%0X",
              dwStatus);
  }
  return dwStatus;
}

NTSTATUS dwOpenIsdnStreamDevice(TMainExt* lpMainExt) {
  const NTSTATUS dwStatus = dwOpenRingDevice(&lpMainExt->Stream, ISDN_STREAM_RING_SIZE);
  if (dwStatus == STATUS_NO_MEMORY) {
    LogPrintf("ISDNM-STREAM> IsdnStream 'Read memory block' open error.");
  }
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Held over the whole walk, with the stream's mutex taken inside it by PutIsdnStreamBoardRecord.
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    if (Board.dwHandle == i && Board.dwIsdnmLines != 0) {
      // A new reader learns of the boards that were opened before the stream was.
      PutIsdnStreamBoardRecord(lpMainExt, i, TRUE);
    }
  }
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  return STATUS_SUCCESS;
}

void CloseIsdnStreamDevice(TMainExt* lpMainExt) { CloseRingDevice(&lpMainExt->Stream, STATUS_CANCELLED, nullptr); }

NTSTATUS dwIsdnStreamDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  TSideDevice* lpSide = &lpMainExt->Stream;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  PUCHAR lpbBuffer = lpGetSystemBuffer(lpIrp);
  TSideDeviceMutex mutex(lpSide);
  TSideDeviceLock lock(lpSide);
  if (!lpContext->blOpen) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  // There is one place for a waiting read, so a second reader is turned away.
  if (lpContext->lpPendingIrp != nullptr) {
    return STATUS_DEVICE_BUSY;
  }
  if (lpbBuffer == nullptr || dwLength < kHeaderBytes) {
    return STATUS_INVALID_PARAMETER;
  }
  // Waits only on an empty ring. If a record is there but does not fit, the read must return to
  // report it.
  if (dwGetMemBlockUsed(&lpContext->mbRing) == 0 && blMayPend(lpIrp)) {
    return dwPendRingRead(lpContext, lpIrp, dwLength);
  }
  ULONG dwCopied;
  const NTSTATUS dwStatus = dwReadStreamInto(lpContext, lpbBuffer, dwLength, &dwCopied);
  lpIrp->IoStatus.Information = dwCopied;
  return dwStatus;
}

NTSTATUS dwIsdnStreamDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength) {
  const UCHAR* lpbBuffer = lpGetSystemBuffer(lpIrp);
  if (lpbBuffer == nullptr || dwLength < kMinWriteRecord) {
    return STATUS_INVALID_PARAMETER;
  }
  TSideDeviceMutex mutex(&lpMainExt->Stream);
  // Each record moves the offset by at least its 8 header bytes, so the loop ends. A bad record
  // fails the whole write, but control records before it have already reached the monitor.
  for (ULONG dwOffset = 0; dwOffset < dwLength;) {
    ULONG dwRecord;
    const NTSTATUS dwStatus = dwCheckStreamWriteRecord(lpMainExt, lpbBuffer + dwOffset, dwLength - dwOffset, &dwRecord);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    CopyControlRecord(lpbBuffer + dwOffset, dwRecord);
    dwOffset += dwRecord;
  }
  lpIrp->IoStatus.Information = dwLength;
  return STATUS_SUCCESS;
}

void PutIsdnStreamBoardRecord(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOpened) {
  TSideDevice* lpSide = &lpMainExt->Stream;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  if (lpContext == nullptr || dwSlot >= QUILLMX_MAX_BOARDS) {
    return;
  }
  const TBoard& Board = lpMainExt->Boards[dwSlot];
  // The third word carries the board's line count, or ISDN_STREAM_BOARD_CLOSED when the board goes
  // away; the word count is 0, so no payload follows.
  TIsdnStreamBoardRecord Record{ISDN_STREAM_BOARD, static_cast<USHORT>(dwSlot),
                                static_cast<USHORT>(blOpened ? Board.dwMaxLines : ISDN_STREAM_BOARD_CLOSED), 0};
  ULONG dwDropped;
  {
    TSideDeviceMutex mutex(lpSide);
    if (!lpContext->blOpen) {
      return;
    }
    dwDropped = dwPutStreamRecord(lpContext, &Record, sizeof(Record));
  }
  // Logged after the mutex is released.
  if (dwDropped != 0) {
    LogPrintf("ERROR>'PutIsdnStreamBoardRecord'. ISDN stream buffer full, record lost. dwHandle=%d, Lost=%d", dwSlot,
              dwDropped);
  }
  ULONG adwWords[2];
  RtlCopyMemory(adwWords, &Record, sizeof(Record));
  // The monitor gets the record even when the ring had no room for it.
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_CONFIG_RECEIPT, dwSlot, 0, 0, adwWords, 2);
}

NTSTATUS StoreIsdnStreamReceipt(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  TSideDevice* lpSide = &lpMainExt->Stream;
  TRingDeviceContext* lpContext = lpSide->lpContext;
  // A quick test without the lock; dwPutStreamRecord tests blOpen again under it. With no reader
  // the packet is dropped and still counts as success.
  if (lpContext == nullptr || !__atomic_load_n(&lpContext->blOpen, __ATOMIC_RELAXED) || dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_SUCCESS;
  }
  // A packet shorter than its header gives 0 instead of wrapping, and the check below then refuses
  // it.
  const ULONG dwLength = dwSize > HPI_HEADER_SIZE ? dwSize - HPI_HEADER_SIZE : 0;
  const UCHAR* lpbRecord = lpbPacket + HPI_HEADER_SIZE;
  if (!blIsFirmwareRecordWhole(lpbRecord, dwLength)) {
    LogPrintf("ERROR>'StoreIsdnStreamReceipt'. Incorrect ISDNM stream message...");
    LogRecordDump(lpbRecord, dwLength);
    __atomic_store_n(&lpMainExt->dwLoadTrace, LOAD_TRACE_SHORT_STREAM_DATA, __ATOMIC_RELAXED);
    return kBadRingData;
  }
  UCHAR abRecord[IN_STREAM_MAX_PACKET];
  RtlCopyMemory(abRecord, lpbRecord, dwLength);
  TIsdnStreamLineHeader Header;
  // Only the tag is copied; the other fields of Header stay unset and must not be read.
  RtlCopyMemory(&Header, abRecord, sizeof(USHORT));
  if (Header.wTag == ISDN_STREAM_DATA) {
    const USHORT wHandle = static_cast<USHORT>(dwSlot);
    // The driver's slot number replaces the handle the firmware sent. Text records are left alone,
    // because their second word is the length the reader needs.
    RtlCopyMemory(abRecord + offsetof(TIsdnStreamLineHeader, wBoardHandle), &wHandle, sizeof(wHandle));
  }
  const ULONG dwDropped = dwPutStreamRecord(lpContext, abRecord, dwLength);
  if (dwDropped != 0) {
    LogPrintf("ERROR>'StoreIsdnStreamReceipt'. ISDN stream buffer full, record lost. dwHandle=%d, Size=%d, Lost=%d",
              dwSlot, dwLength, dwDropped);
  }
  // A record lost to a full ring is only logged; the caller still sees success.
  return STATUS_SUCCESS;
}
