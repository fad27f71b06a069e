/*
 * Walks the bytes the last exchange left in a board's receive buffer, cuts them into packets by
 * their size field and passes each to the handler of its class. dwHandleInStream checks the bounds
 * and moves the read offset; dwHandlePacket then looks for an assertion, a trace packet and a
 * class handler, in that order. The read offset and received count in TBoard are the state between
 * calls, so a call that ends early can be resumed. Malformed framing throws away the rest of the
 * block, since the start of the next packet can no longer be found.
 */
#include "in_stream.h"

#include <quill/hpi_header.h>
#include <quill/log_records.h>

#include "board_receipts.h"
#include "command_queue.h"
#include "e1_call_control.h"
#include "isdn_stream_device.h"
#include "isdnm_device.h"
#include "line_receipts.h"
#include "monitor_log.h"
#include "process_context.h"
#include "tracer_device.h"
#include "voice_devices.h"

namespace {

constexpr ULONG kPackBytes = 64;
constexpr ULONG kOscLineOffset = 8;
constexpr ULONG kOscLengthOffset = 14;
constexpr ULONG kOscDataOffset = 16;

// Copying the bytes puts no alignment demand on the address, which a cast to a ULONG pointer
// would.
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

// The monitor takes whole words, so the size is rounded up to the packet stride: a packet of 14
// bytes is written as 16 bytes, or 4 words.
void CopyToMonitor(ULONG dwMinor, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, dwMinor, dwSlot, 0, 0, reinterpret_cast<const ULONG*>(lpbPacket),
                     dwHpiPacketStride(static_cast<USHORT>(dwSize)) / sizeof(ULONG));
}

// Of the board states only the halt is acted on. Unlike the assertion word in dwHandlePacket, it
// sets the load trace but not the device error state.
NTSTATUS dwHandleBoardState(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwSize);
  if (lpbPacket[offsetof(THPIHdr, bSubClass)] != HPI_SUBCLASS_BOARD_HALTED) {
    return STATUS_SUCCESS;
  }
  LogPrintf("ERROR>'dwHandleInStream'. Device halt in 'ASSERT'");
  __atomic_store_n(&lpMainExt->dwLoadTrace, LOAD_TRACE_BOARD_ASSERTION, __ATOMIC_RELAXED);
  return STATUS_IO_DEVICE_ERROR;
}

NTSTATUS dwHandleE1(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (!lpBoard->bE1RawMode) {
    return dwDispatchE1Packet(lpMainExt, dwSlot, lpbPacket, dwSize);
  }
  // Whole packets at strides of 4, as the raw reader takes them.
  const UCHAR abFill[3] = {};
  // A packet of 13 bytes has a stride of 16, so 3 zero bytes follow it. The last argument of the
  // write is 1 only on the final piece, which makes packet and fill appear in the ring together.
  const ULONG dwFill = dwHpiPacketStride(static_cast<USHORT>(dwSize)) - dwSize;
  if (_dwWriteMemBlock(&lpBoard->mbE1RawRx, lpbPacket, dwSize, dwFill == 0 ? 1 : 0) == 0 ||
      (dwFill != 0 && _dwWriteMemBlock(&lpBoard->mbE1RawRx, abFill, dwFill, 1) == 0)) {
    // If either piece does not fit, the staged part is removed, so the reader never meets half a
    // packet. The packet is lost, but the pass goes on with success.
    DiscardStagedMemBlock(&lpBoard->mbE1RawRx);
    LogPrintf("ERROR>'dwHandleInStream'. Raw E1 receive ring full. dwHandle=%d, Size=%d", dwSlot, dwSize);
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwHandleIsdnm(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  DispatchIsdnmMessage(lpMainExt, dwSlot, lpbPacket, dwSize);
  return STATUS_SUCCESS;
}

NTSTATUS dwHandleIsdnStream(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  // A storage failure of any kind becomes the one device error, and that ends the board's pass.
  return NT_SUCCESS(StoreIsdnStreamReceipt(lpMainExt, dwSlot, lpbPacket, dwSize)) ? STATUS_SUCCESS
                                                                                   : STATUS_IO_DEVICE_ERROR;
}

struct TPacketClassEntry {
  UCHAR bClass;
  TPacketClassHandler lpfnHandler;
};

// The owners of the packet classes; a class without an entry is copied to the monitor.
constexpr TPacketClassEntry kPacketClasses[] = {
    {HPI_CLASS_LINE, dwDispatchPacket},
    {HPI_CLASS_E1, dwHandleE1},
    {HPI_CLASS_BOARD_STATE, dwHandleBoardState},
    {HPI_CLASS_OSCILLOSCOPE, DispatchOscMessage},
    {HPI_CLASS_ISDNM, dwHandleIsdnm},
    {HPI_CLASS_ISDN_STREAM, dwHandleIsdnStream},
};

TPacketClassHandler lpfnFindClassHandler(UCHAR bClass) {
  for (const TPacketClassEntry& Entry : kPacketClasses) {
    if (Entry.bClass == bClass) {
      return Entry.lpfnHandler;
    }
  }
  return nullptr;
}

// A block that cannot be read on: the rest of it is dropped so that the next exchange
// starts clean.
NTSTATUS dwRejectBlock(TMainExt* lpMainExt, ULONG dwSlot, TBoard* lpBoard, ULONG dwTrace) {
  __atomic_store_n(&lpMainExt->dwLoadTrace, dwTrace, __ATOMIC_RELAXED);
  const ULONG dwCopy = lpBoard->dwIoBufferReadedInBytes < kPackBytes ? lpBoard->dwIoBufferReadedInBytes : kPackBytes;
  // The array is cleared first so that a short block leaves no bytes of an earlier failure. The
  // copy starts at the beginning of the block, not at the bad packet, whose offset goes to the
  // log.
  RtlZeroMemory(lpMainExt->lpwPack, sizeof(lpMainExt->lpwPack));
  RtlCopyMemory(lpMainExt->lpwPack, lpBoard->lpbIoRxBuffer, dwCopy);
  PostLineEvent(lpMainExt, dwSlot, 0, 0, LINE_EVENT_BOARD_FAILURE);
  LogPrintf("ERROR>'dwHandleInStream'. Bad packet from device %d. dwLoadTrace=%d, Offset=%d, Received=%d", dwSlot,
            dwTrace, lpBoard->dwIoRxReadOffset, lpBoard->dwIoBufferReadedInBytes);
  // This comes after the log line, which still needs the offset where reading stopped.
  lpBoard->dwIoRxReadOffset = lpBoard->dwIoBufferReadedInBytes;
  return STATUS_IO_DEVICE_ERROR;
}

// The assertion test comes first because such a word means that the board has stopped, whatever
// the class byte says. Trace packets are known by their address, so they too must be caught before
// the class lookup.
NTSTATUS dwHandlePacket(TMainExt* lpMainExt, ULONG dwSlot, TBoard* lpBoard, const UCHAR* lpbPacket, ULONG dwSize) {
  if (blIsAssertionWord(dwReadWord(lpbPacket))) {
    CopyToMonitor(LOG_MINOR_UNHANDLED, dwSlot, lpbPacket, dwSize);
    LogPrintf("ERROR>'dwHandleInStream'. System panic. Device in 'ASSERT'. dwHandle=%d", dwSlot);
    __atomic_store_n(&lpMainExt->dwDeviceErrorState, static_cast<ULONG>(STATUS_IO_DEVICE_ERROR), __ATOMIC_RELAXED);
    lpBoard->dwIoRxReadOffset = lpBoard->dwIoBufferReadedInBytes;
    return STATUS_IO_DEVICE_ERROR;
  }
  if (blIsTraceAddress(dwReadWord(lpbPacket + offsetof(THPIHdr, dwAddress)))) {
    if (dwSize < TRACER_MAX_PACKET) {
      WriteTracerRecord(lpMainExt, dwSlot, lpbPacket, dwSize);
    } else {
      // An oversized trace message is dropped on its own; its framing was sound, so the packets
      // behind it are still read.
      LogPrintf("ERROR>'dwHandleInStream'. Incorrect trace message length=%d", dwSize);
    }
    return STATUS_SUCCESS;
  }
  const TPacketClassHandler lpfnHandler = lpfnFindClassHandler(lpbPacket[offsetof(THPIHdr, bClass)]);
  if (lpfnHandler == nullptr) {
    CopyToMonitor(LOG_MINOR_UNHANDLED, dwSlot, lpbPacket, dwSize);
    return STATUS_SUCCESS;
  }
  return lpfnHandler(lpMainExt, dwSlot, lpbPacket, dwSize);
}

}  // namespace

NTSTATUS dwHandleInStream(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  ULONG dwPackets = 0;
  while (lpBoard->dwIoRxReadOffset < lpBoard->dwIoBufferReadedInBytes) {
    const ULONG dwOffset = lpBoard->dwIoRxReadOffset;
    const ULONG dwLeft = lpBoard->dwIoBufferReadedInBytes - dwOffset;
    const UCHAR* lpbPacket = lpBoard->lpbIoRxBuffer + dwOffset;
    // With a single byte left there is no full size field. Size 0 then fails the header check
    // below, and the block is rejected.
    const ULONG dwSize = dwLeft >= sizeof(USHORT) ? wReadHalf(lpbPacket) : 0;
    if (dwSize < HPI_HEADER_SIZE || dwSize > dwLeft) {
      return dwRejectBlock(lpMainExt, dwSlot, lpBoard, LOAD_TRACE_PACKET_TOO_LONG);
    }
    if (dwSize > IN_STREAM_MAX_PACKET) {
      return dwRejectBlock(lpMainExt, dwSlot, lpBoard, LOAD_TRACE_PACKET_OVER_1024);
    }
    const ULONG dwStride = dwHpiPacketStride(static_cast<USHORT>(dwSize));
    // The offset moves on before the handler runs, so a packet whose handler fails is not taken
    // again. The last packet may come without its padding: with 14 bytes left and a size of 14 the
    // stride is 16, and the offset stops at the received count.
    lpBoard->dwIoRxReadOffset = dwStride < dwLeft ? dwOffset + dwStride : lpBoard->dwIoBufferReadedInBytes;
    const NTSTATUS dwStatus = dwHandlePacket(lpMainExt, dwSlot, lpBoard, lpbPacket, dwSize);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    if (++dwPackets >= IN_STREAM_MAX_PACKETS) {
      __atomic_store_n(&lpMainExt->dwLoadTrace, LOAD_TRACE_TOO_MANY_PACKETS, __ATOMIC_RELAXED);
      return STATUS_TOO_MANY_COMMANDS;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS DispatchOscMessage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // This and the two checks below drop a bad message but return success, since a failure would end
  // the pass for the board's other packets.
  if (dwSize < kOscDataOffset) {
    LogPrintf("ERROR>'DispatchOscMessage'.Incorrect message size=%d from device %d", dwSize, dwSlot);
    return STATUS_SUCCESS;
  }
  const ULONG dwLine = wReadHalf(lpbPacket + kOscLineOffset);
  if (dwLine >= lpBoard->dwMaxLines) {
    LogPrintf("ERROR>'DispatchOscMessage'.Error LineNumber=%d from device %d", dwLine, dwSlot);
    return STATUS_SUCCESS;
  }
  const ULONG dwLength = wReadHalf(lpbPacket + kOscLengthOffset);
  // The earlier size check keeps this subtraction from wrapping. A packet of 40 bytes can carry at
  // most 24 bytes of data.
  if (dwLength > dwSize - kOscDataOffset) {
    LogPrintf("ERROR>'DispatchOscMessage'.Incorrect data length=%d from device %d", dwLength, dwSlot);
    return STATUS_SUCCESS;
  }
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if (dwLength != 0 && _dwWriteMemBlock(&lpLine->mbRecLineBuf, lpbPacket + kOscDataOffset, dwLength, 1) == 0) {
    LogPrintf("ERROR>'DispatchOscMessage'.Record buffer full. LineNumber=%d from device %d, lost %d bytes", dwLine,
              dwSlot, dwLength);
  }
  // This also runs when the ring was full or the length was 0: the reader is told how much is
  // waiting and woken so that it can make room.
  lpLine->Status.dwRecordedBytes = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
  lpLine->Status.dwEvents |= LINE_STATUS_RECORDED_DATA;
  WakeVoiceDeviceReader(lpMainExt, lpLine, TRUE);
  return STATUS_SUCCESS;
}
