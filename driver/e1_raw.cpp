#include "e1_raw.h"

#include <quill/e1_records.h>
#include <quill/enums.h>
#include <quill/hpi_header.h>

#include "board_checks.h"
#include "command_queue.h"
#include "e1_ccp.h"
#include "e1_requests.h"
#include "icos_resource.h"
#include "kernel_utils.h"
#include "line_request_base.h"
#include "line_supervision.h"
#include "monitor_log.h"
#include "process_context.h"

namespace {

constexpr ULONG kRawRingSize = 16 * 1024;
// A device read with a smaller buffer is refused outright.
constexpr ULONG kMinDeviceRead = 1024;
// A stride of this size or more in the receive ring is taken as a sign that the ring no longer
// lines up with packet starts.
constexpr ULONG kBrokenPacketSize = 2048;
// Length byte, sub-protocol byte and the two-byte line or trunk number.
constexpr ULONG kRawHeadBytes = 4;
// Goes into dwDeviceErrorState; being non-zero, it also makes dwDispatchE1Packet turn further
// packets away.
constexpr ULONG kRawRingBrokenState = 0xFF03;
// An ICOS command word holds the command in its top byte, attach or detach in the next, and the
// line in the low 16 bits.
constexpr ULONG kIcosAttachMask = 0x00FF0000;
constexpr ULONG kIcosLineMask = 0x0000FFFF;
constexpr WCHAR kDeviceTemplate[] = u"\\Device\\QUILLMXE1RAW000";
constexpr WCHAR kLinkTemplate[] = u"\\DosDevices\\QUILLMXE1RAW000";
constexpr ULONG kNameBytes = sizeof(kLinkTemplate);

// The whole board has one raw indicator, kept in the first attic's status. Its dwFlags word also
// holds that attic's trunk flags, so raw code changes its own bit and leaves the others.
TE1Status& RawIndicator(TBoard* lpBoard) { return lpBoard->E1Status[0]; }

PIRP lpTakeRawRead(TE1RawDeviceContext* lpContext);

// The template with the board handle in the first two of its three trailing digits.
void MakeRawName(const WCHAR* lpszTemplate, ULONG dwChars, ULONG dwHandle, WCHAR* lpszName) {
  // dwChars counts the terminating zero, so the three digits sit at dwChars - 4 to dwChars - 2.
  // Handle 7 gives 070 and handle 12 gives 120; the last digit stays as in the template.
  RtlCopyMemory(lpszName, lpszTemplate, dwChars * sizeof(WCHAR));
  lpszName[dwChars - 4] = static_cast<WCHAR>(u'0' + dwHandle / 10 % 10);
  lpszName[dwChars - 3] = static_cast<WCHAR>(u'0' + dwHandle % 10);
}

TE1RawDeviceContext* lpRawContext(PDEVICE_OBJECT lpDevice) {
  return static_cast<TE1RawDeviceContext*>(lpDevice->DeviceExtension);
}

void DeleteDeviceObject(TE1RawDeviceContext* lpContext) {
  // The link goes first: its name is stored in the device extension, which IoDeleteDevice frees
  // along with the device.
  IoDeleteSymbolicLink(&lpContext->DosName.usName);
  IoDeleteDevice(lpContext->lpDeviceObject);
}

// Creates the slot's raw device (PASSIVE_LEVEL, no lock held); the caller publishes it.
NTSTATUS dwCreateRawDevice(TMainExt* lpMainExt, ULONG dwSlot, PDEVICE_OBJECT* lppDevice) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  WCHAR awDevice[sizeof(kDeviceTemplate) / sizeof(WCHAR)];
  WCHAR awLink[kNameBytes / sizeof(WCHAR)];
  MakeRawName(kDeviceTemplate, sizeof(kDeviceTemplate) / sizeof(WCHAR), dwSlot, awDevice);
  MakeRawName(kLinkTemplate, kNameBytes / sizeof(WCHAR), dwSlot, awLink);
  UNICODE_STRING usDevice;
  RtlInitUnicodeString(&usDevice, awDevice);
  PDEVICE_OBJECT lpDevice = nullptr;
  // Created as exclusive, so one handle can be open at a time and a single blOpen flag is enough.
  // The fixed name also makes a second creation for the same slot fail while the first device
  // exists.
  NTSTATUS dwStatus = IoCreateDevice(lpMainExt->lpDriverObject, sizeof(TE1RawDeviceContext), &usDevice,
                                     FILE_DEVICE_QUILLMX, 0, TRUE, &lpDevice);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TE1RawDeviceContext* lpContext = lpRawContext(lpDevice);
  RtlZeroMemory(lpContext, sizeof(*lpContext));
  lpContext->dwTag = DEVICE_TAG_E1_RAW;
  lpContext->lpDriverObject = lpMainExt->lpDriverObject;
  lpContext->lpDeviceObject = lpDevice;
  lpContext->lpMainExt = lpMainExt;
  lpContext->dwBoardHandle = dwSlot;
  lpContext->lpBoard = lpBoard;
  // Buffered I/O is what puts the caller's data in AssociatedIrp.SystemBuffer, which the read and
  // write routines use.
  lpDevice->Flags |= DO_BUFFERED_IO;
  dwStatus = dwCreateSymbolicLink(awDevice, awLink, &lpContext->DosName);
  if (!NT_SUCCESS(dwStatus)) {
    IoDeleteDevice(lpDevice);
    return dwStatus;
  }
  // The I/O manager clears this flag itself just for devices made in DriverEntry. Here the driver
  // must do it, or the device could not be opened.
  lpDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  *lppDevice = lpDevice;
  return STATUS_SUCCESS;
}

TE1RawDeviceContext* lpSlotRawContext(TMainExt* lpMainExt, ULONG dwSlot) {
  PDEVICE_OBJECT lpDevice = lpMainExt->lpE1RawDevice[dwSlot];
  return lpDevice != nullptr ? lpRawContext(lpDevice) : nullptr;
}

BOOLEAN blRawDeviceOpen(TMainExt* lpMainExt, ULONG dwSlot) {
  const TE1RawDeviceContext* lpContext = lpSlotRawContext(lpMainExt, dwSlot);
  return lpContext != nullptr && __atomic_load_n(&lpContext->blOpen, __ATOMIC_RELAXED);
}

// Deletes the slot's raw device unless a program holds it or raw mode is on (PASSIVE_LEVEL,
// no lock held); blAlways at unload.
void DeleteIdleRawDevice(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blAlways) {
  // The slot's pointer is taken and cleared in one step under the spin lock, so of two callers one
  // gets the device and the other finds null. The deletion then runs after the lock is released,
  // as it needs PASSIVE_LEVEL.
  TE1RawDeviceContext* lpContext = nullptr;
  {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
    if (blAlways || (!blRawDeviceOpen(lpMainExt, dwSlot) && lpMainExt->Boards[dwSlot].bE1RawMode == 0)) {
      lpContext = lpSlotRawContext(lpMainExt, dwSlot);
      lpMainExt->lpE1RawDevice[dwSlot] = nullptr;
    }
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  }
  if (lpContext != nullptr) {
    DeleteDeviceObject(lpContext);
  }
}

// Raw mode ends: the pending read cancelled, the raw indicator cleared, both rings closed.
void StopRawMode(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  PIRP lpIrp = nullptr;
  TMemBlock mbTx;
  TMemBlock mbRx;
  {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
    // Mode, pending read, indicator and rings change under one hold of the lock, so other holders
    // see raw mode either fully on or fully off. Completing the read and closing the detached
    // rings wait until the lock is gone.
    lpBoard->bE1RawMode = 0;
    if (TE1RawDeviceContext* lpContext = lpSlotRawContext(lpMainExt, dwSlot)) {
      lpIrp = lpTakeRawRead(lpContext);
    }
    RawIndicator(lpBoard).dwFlags &= ~E1_STATUS_RAW_DATA;
    RawIndicator(lpBoard).dwRawWaitingBytes = 0;
    mbTx = DetachMemBlock(&lpBoard->mbE1RawTx);
    mbRx = DetachMemBlock(&lpBoard->mbE1RawRx);
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  }
  if (lpIrp != nullptr) {
    CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
  }
  CloseMemBlock(&mbTx);
  CloseMemBlock(&mbRx);
}

// Raw mode on: the rings while the board is locked, the device without the lock (device
// objects come and go at PASSIVE_LEVEL), then both published under the lock again.
NTSTATUS dwRawModeOn(TMainExt* lpMainExt, ULONG dwSlot, TBoard* lpBoard) {
  // Called with the board locked, and each way out leaves it unlocked. A device left over with raw
  // mode off and no open handle does not count as in use; it is deleted below before a new one is
  // made.
  if (lpMainExt->lpE1RawDevice[dwSlot] != nullptr && (lpBoard->bE1RawMode != 0 || blRawDeviceOpen(lpMainExt, dwSlot))) {
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
    return STATUS_ILLEGAL_FUNCTION;
  }
  TMemBlock mbTx{};
  TMemBlock mbRx{};
  // The receive ring is opened second and failure of either ends up here, so the transmit ring is
  // the one that may need closing.
  if (dwOpenMemBlock(&mbTx, kRawRingSize) == 0 || dwOpenMemBlock(&mbRx, kRawRingSize) == 0) {
    CloseMemBlock(&mbTx);
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
    return STATUS_NO_MEMORY;
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  DeleteIdleRawDevice(lpMainExt, dwSlot, FALSE);  // one left by a board close
  PDEVICE_OBJECT lpDevice = nullptr;
  NTSTATUS dwStatus = dwCreateRawDevice(lpMainExt, dwSlot, &lpDevice);
  if (NT_SUCCESS(dwStatus)) {
    // The lock was dropped while the device was made and the board may have gone meanwhile, so it
    // is looked up again. If that fails, nothing has been published and the device and both rings
    // are undone here.
    dwStatus = dwIoctlLockBoard(lpMainExt, dwSlot, &lpBoard);
    if (NT_SUCCESS(dwStatus)) {
      TBoardSpinLock Lock;
      AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
      lpBoard->mbE1RawTx = mbTx;
      lpBoard->mbE1RawRx = mbRx;
      RawIndicator(lpBoard).dwRawWaitingBytes = 0;
      lpMainExt->lpE1RawDevice[dwSlot] = lpDevice;
      lpBoard->bE1RawMode = 1;
      ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
      IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
      return STATUS_SUCCESS;
    }
    DeleteDeviceObject(lpRawContext(lpDevice));
  }
  CloseMemBlock(&mbTx);
  CloseMemBlock(&mbRx);
  return dwStatus;
}

// The number a received message carries: the time slot's line or the trunk's index in its
// attic; E1_RAW_NUMBER_NONE when not found.
USHORT wReceivedNumber(TBoard* lpBoard, UCHAR bSubProtocol, ULONG dwResource) {
  if (bSubProtocol == E1_SUBPROTOCOL_CCP) {
    // Looked up when the message is read, not when it arrived, so the number reflects the
    // time-slot table as it is now.
    const TE1TsInfo* lpEntry = lpGetE1TsInfo(lpBoard, dwResource);
    return lpEntry != nullptr ? static_cast<USHORT>(lpEntry->dwLine) : E1_RAW_NUMBER_NONE;
  }
  if (bSubProtocol == E1_SUBPROTOCOL_LINE) {
    for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
      for (ULONG t = 0; t < lpBoard->E1Attics[a].dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
        if (lpBoard->E1Attics[a].Lines[t].dwControlAddress == dwResource) {
          return static_cast<USHORT>(t);
        }
      }
    }
  }
  return E1_RAW_NUMBER_NONE;
}

// Whole messages of the receive ring into the buffer while their sum stays below its size
// (board's spin lock held); the bytes delivered.
ULONG dwReadRawMessages(TMainExt* lpMainExt, ULONG dwSlot, PUCHAR lpbOut, ULONG dwRoom) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TMemBlock* lpRing = &lpBoard->mbE1RawRx;
  ULONG dwDelivered = 0;
  while (dwGetMemBlockUsed(lpRing) >= HPI_HEADER_SIZE) {
    THPIHdr Header;
    ReadMemBlock(lpRing, &Header, sizeof(Header), FALSE);
    const ULONG dwStride = dwHpiPacketStride(Header.Size);
    if (Header.Size == 0 || dwStride >= kBrokenPacketSize || dwStride < HPI_HEADER_SIZE + kRawHeadBytes ||
        dwStride > dwGetMemBlockUsed(lpRing)) {
      LogPrintf("ERROR>'dwReadE1RawMessages'. Broken raw E1 receive ring. dwHandle=%d, Size=%d", dwSlot,
                Header.Size);
      __atomic_store_n(&lpMainExt->dwDebug, ULONG(DEBUG_CODE_E1_RAW_RING_BROKEN), __ATOMIC_RELAXED);
      FailBoardPass(lpMainExt, dwSlot, kRawRingBrokenState);
      PostLineEvent(lpMainExt, dwSlot, 0, 0, LINE_EVENT_BOARD_FAILURE);
      EmptyMemBlock(lpRing);
      RawIndicator(lpBoard).dwRawWaitingBytes = 0;
      return 0;
    }
    const ULONG dwPayload = dwStride - HPI_HEADER_SIZE;
    if (dwDelivered + dwPayload >= dwRoom) {
      break;
    }
    ReadMemBlock(lpRing, nullptr, HPI_HEADER_SIZE, TRUE);
    PUCHAR lpbMessage = lpbOut + dwDelivered;
    ReadMemBlock(lpRing, lpbMessage, dwPayload, TRUE);
    const USHORT wNumber = wReceivedNumber(lpBoard, lpbMessage[1], Header.dwAddress2 & 0x00FFFFFF);
    RtlCopyMemory(lpbMessage + 2, &wNumber, sizeof(wNumber));
    dwDelivered += dwPayload;
  }
  RawIndicator(lpBoard).dwRawWaitingBytes = dwGetMemBlockUsed(lpRing);
  return dwDelivered;
}

// Where a raw message goes; 0 (logged) when its PROTO or number names nothing.
ULONG dwGetE1DestSmAddress(TBoard* lpBoard, const UCHAR* lpbMessage) {
  USHORT wNumber;
  RtlCopyMemory(&wNumber, lpbMessage + 2, sizeof(wNumber));
  switch (lpbMessage[1]) {
    case PROTO_E1_CCP:
      if (wNumber < lpBoard->dwE1TsCount && wNumber < QUILLMX_MAX_LINES) {
        return lpBoard->E1TsInfo[wNumber].dwResourceID;
      }
      LogPrintf("DEBUG> dwGetE1DestSmAddress: PROTO_E1_CCP: Incorrect LineNumber=%d", wNumber);
      return 0;
    case PROTO_E1_LINE: {
      // Trunks are numbered through the attics in order. With two trunks in each, number 3 is not
      // below 2 in the first attic, drops to 1, and picks the second trunk of the second attic.
      ULONG dwIndex = wNumber;
      for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
        const ULONG dwTrunks = lpBoard->E1Attics[a].dwTrunkCount;
        if (dwIndex < dwTrunks && dwIndex < E1_MAX_TRUNKS_PER_ATTIC) {
          return lpBoard->E1Attics[a].Lines[dwIndex].dwControlAddress;
        }
        dwIndex -= dwTrunks < dwIndex ? dwTrunks : dwIndex;
      }
      LogPrintf("DEBUG> dwGetE1DestSmAddress: PROTO_E1_LINE: Incorrect LineNumber=%d", wNumber);
      return 0;
    }
    default: {
      ULONG dwHead;
      RtlCopyMemory(&dwHead, lpbMessage, sizeof(dwHead));
      LogPrintf("DEBUG> dwGetE1DestSmAddress: Incorrect PROTO. Header=%0X", dwHead);
      return 0;
    }
  }
}

// One raw message into the transmit ring as a class-10 packet to its destination. The header
// is the one every E1 packet of the driver carries (class 10, the destination in both
// address words), not a class-0 header with a fixed second word: the board's E1 firmware
// takes CCP and trunk messages only as class-10 packets, whoever wrote them.
NTSTATUS dwQueueRawMessage(TBoard* lpBoard, ULONG dwSlot, ULONG dwDestination, const UCHAR* lpbMessage,
                           ULONG dwLength) {
  THPIHdr Header{};
  // Size states the true length while the ring receives the payload padded with zeros to a
  // multiple of four. A 9-byte message gives a Size of the header plus 9 and 12 payload bytes
  // written.
  Header.Size = static_cast<USHORT>(HPI_HEADER_SIZE + dwLength);
  Header.bClass = HPI_CLASS_E1;
  Header.dwAddress = dwHpiAddress(dwDestination, dwSlot);
  Header.dwAddress2 = dwHpiAddress2(Header.dwAddress);
  // dwLength comes from a message's length byte, so it is at most 255 and pads to at most 256,
  // which fits.
  UCHAR abPayload[256 + 4] = {};
  RtlCopyMemory(abPayload, lpbMessage, dwLength);
  const ULONG dwPadded = (dwLength + 3) & ~3u;
  // The header is only staged; the payload write with 1 commits both. If the payload finds no room
  // the staged header is discarded, so a header never stands in the ring without its payload.
  if (_dwWriteMemBlock(&lpBoard->mbE1RawTx, &Header, sizeof(Header), 0) == 0) {
    return STATUS_DEVICE_BUSY;
  }
  if (_dwWriteMemBlock(&lpBoard->mbE1RawTx, abPayload, dwPadded, 1) == 0) {
    DiscardStagedMemBlock(&lpBoard->mbE1RawTx);
    return STATUS_DEVICE_BUSY;
  }
  return STATUS_SUCCESS;
}

// Routes the caller's items in turn: ICOS commands and raw messages (board's fast mutex
// held). Nothing is done while raw mode is off (0xC00000AF). A message without destination,
// too short for its head or running past the buffer ends the call with 0xC000000D; the
// items before it stay queued.
NTSTATUS dwWriteRawMessages(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbIn, ULONG dwLength,
                            PULONG lpdwTaken) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  ULONG dwAt = 0;
  *lpdwTaken = 0;
  if (lpBoard->bE1RawMode == 0) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  while (dwAt + sizeof(ULONG) <= dwLength) {
    ULONG dwWord;
    RtlCopyMemory(&dwWord, lpbIn + dwAt, sizeof(dwWord));
    if (dwWord >> 24 == E1_RAW_ICOS_COMMAND) {
      const ULONG dwLine = dwWord & kIcosLineMask;
      if (dwLine < lpBoard->dwMaxLines) {
        dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, (dwWord & kIcosAttachMask) != 0);
      }
      dwAt += sizeof(ULONG);
      *lpdwTaken = dwAt;
      continue;
    }
    const ULONG dwMessage = lpbIn[dwAt];
    if (dwMessage < sizeof(TE1CcpHeader) || dwAt + dwMessage > dwLength) {
      LogPrintf("ERROR>'dwWriteE1RawMessages'. Incorrect message length=%d. dwHandle=%d", dwMessage, dwSlot);
      return STATUS_INVALID_PARAMETER;
    }
    const ULONG dwDestination = dwGetE1DestSmAddress(lpBoard, lpbIn + dwAt);
    if (dwDestination == 0) {
      return STATUS_INVALID_PARAMETER;
    }
    const NTSTATUS dwStatus = dwQueueRawMessage(lpBoard, dwSlot, dwDestination, lpbIn + dwAt, dwMessage);
    if (!NT_SUCCESS(dwStatus)) {
      LogPrintf("ERROR>'dwWriteE1RawMessages'. Raw E1 transmit ring full. dwHandle=%d", dwSlot);
      return dwStatus;
    }
    dwAt += (dwMessage + 3) & ~3u;
    *lpdwTaken = dwAt < dwLength ? dwAt : dwLength;
  }
  return STATUS_SUCCESS;
}

// The interrupt and the board lock of a raw device request; on success the caller holds the
// board's fast mutex.
NTSTATUS dwLockRawBoard(TE1RawDeviceContext* lpContext, TBoard** lppBoard) {
  const NTSTATUS dwStatus = dwCheckInterruptConnected(lpContext->lpMainExt);
  return NT_SUCCESS(dwStatus) ? dwIoctlLockBoard(lpContext->lpMainExt, lpContext->dwBoardHandle, lppBoard) : dwStatus;
}

// Takes the pending read back from its cancel routine (board's spin lock held); null when
// none waits or a cancel owns it.
PIRP lpTakeRawRead(TE1RawDeviceContext* lpContext) { return lpTakeWaitingIrp(&lpContext->lpPendingIrp); }

void E1RawReadCancelRoutine(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  // The system calls this with the cancel spin lock held. It is released before the board's lock
  // is taken, so the two are never nested here.
  IoReleaseCancelSpinLock(lpIrp->CancelIrql);
  if (dwGetDeviceTag(lpDevice) == DEVICE_TAG_E1_RAW) {
    TE1RawDeviceContext* lpContext = lpRawContext(lpDevice);
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpContext->lpMainExt, lpContext->dwBoardHandle, &Lock);
    // The slot may already be empty or hold a newer read, so it is cleared only if it still points
    // to this one. The read is completed as cancelled in either case.
    if (lpContext->lpPendingIrp == lpIrp) {
      lpContext->lpPendingIrp = nullptr;
    }
    ReleaseBoardSpinLock(lpContext->lpMainExt, lpContext->dwBoardHandle, &Lock);
  }
  CompleteIrp(lpIrp, STATUS_CANCELLED, 0);
}

}  // namespace

NTSTATUS dwIoctlSetE1RawMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwHandle = dwInputWord(lpRequest, 0);
  const ULONG dwOn = dwInputWord(lpRequest, 1);
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (dwOn != 0) {
    return dwRawModeOn(lpMainExt, dwHandle, lpBoard);
  }
  // Asked under the board lock but answered after it is released. The device is deleted here
  // unless a program still has it open; in that case CloseE1RawDevice does it later.
  const BOOLEAN blHasDevice = lpMainExt->lpE1RawDevice[dwHandle] != nullptr;
  if (blHasDevice) {
    StopRawMode(lpMainExt, dwHandle);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  if (!blHasDevice) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  DeleteIdleRawDevice(lpMainExt, dwHandle, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlReadE1Raw(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwHandle = dwInputWord(lpRequest, 0);
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwHandle, &Lock);
  // Messages are written over the request's own input, as both use one buffer, so the handle had
  // to be read beforehand. No data means success with zero bytes; this request does not wait.
  lpRequest->dwInformation =
      dwReadRawMessages(lpMainExt, dwHandle, static_cast<PUCHAR>(lpRequest->lpBuffer), lpRequest->dwOutputLength);
  ReleaseBoardSpinLock(lpMainExt, dwHandle, &Lock);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlWriteE1Raw(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  ULONG dwHandle;
  ULONG64 qwAddress;
  ULONG dwLength;
  // The structure holds a user pointer, whose size differs between 32-bit and 64-bit callers, so
  // each layout is copied and widened to the same three locals.
  if (lpRequest->bl32BitCaller) {
    TWriteE1RawParams32 Params;
    RtlCopyMemory(&Params, lpRequest->lpBuffer, sizeof(Params));
    dwHandle = Params.dwBoardHandle;
    qwAddress = Params.lpBuffer;
    dwLength = Params.dwLength;
  } else {
    TWriteE1RawParams64 Params;
    RtlCopyMemory(&Params, lpRequest->lpBuffer, sizeof(Params));
    dwHandle = Params.dwBoardHandle;
    qwAddress = Params.lpBuffer;
    dwLength = Params.dwLength;
  }
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The data lies in the caller's memory, outside the request buffer, so its pages are locked and
  // read through a system mapping. A length of zero takes the same error path as a buffer that
  // cannot be locked.
  PMDL lpMdl = dwLength != 0 ? lpLockUserBuffer(reinterpret_cast<PVOID>(qwAddress), dwLength, IoReadAccess) : nullptr;
  if (lpMdl == nullptr) {
    dwStatus = STATUS_NOT_MAPPED_DATA;
  } else {
    ULONG dwTaken;
    dwStatus = dwWriteRawMessages(lpMainExt, dwHandle, static_cast<const UCHAR*>(lpMdl->MappedSystemVa), dwLength,
                                  &dwTaken);
    // Buffered I/O copies this many bytes back: never more than the caller's output buffer.
    lpRequest->dwInformation = dwTaken < lpRequest->dwOutputLength ? dwTaken : lpRequest->dwOutputLength;
    UnlockUserBuffer(lpMdl);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return dwStatus;
}

NTSTATUS dwOpenE1RawDevice(PDEVICE_OBJECT lpDevice) {
  __atomic_store_n(&lpRawContext(lpDevice)->blOpen, TRUE, __ATOMIC_RELAXED);
  return STATUS_SUCCESS;
}

void CloseE1RawDevice(PDEVICE_OBJECT lpDevice) {
  TE1RawDeviceContext* lpContext = lpRawContext(lpDevice);
  // Must come before the deletion, which spares a device still marked open. With raw mode on the
  // device stays for the next open.
  __atomic_store_n(&lpContext->blOpen, FALSE, __ATOMIC_RELAXED);
  DeleteIdleRawDevice(lpContext->lpMainExt, lpContext->dwBoardHandle, FALSE);
}

NTSTATUS dwE1RawDeviceRead(PDEVICE_OBJECT lpDevice, PIRP lpIrp, ULONG dwLength) {
  TE1RawDeviceContext* lpContext = lpRawContext(lpDevice);
  if (dwLength < kMinDeviceRead) {
    return STATUS_INVALID_PARAMETER;
  }
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwLockRawBoard(lpContext, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  PUCHAR lpbOut = static_cast<PUCHAR>(lpIrp->AssociatedIrp.SystemBuffer);
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpContext->lpMainExt, lpContext->dwBoardHandle, &Lock);
  // One read can wait per device; a second is refused as busy, not queued.
  if (lpContext->lpPendingIrp != nullptr) {
    dwStatus = STATUS_DEVICE_BUSY;
  } else if (lpbOut == nullptr) {
    dwStatus = STATUS_NOT_MAPPED_DATA;
  } else {
    const ULONG dwRead = dwReadRawMessages(lpContext->lpMainExt, lpContext->dwBoardHandle, lpbOut, dwLength);
    // Without this flag on the request an empty ring completes the read at once with zero bytes.
    if (dwRead == 0 && (lpIrp->Flags & IRP_DEFER_IO_COMPLETION) != 0) {
      // The cancel routine is armed before the read is stored, all under the spin lock. A cancel
      // arriving in between waits for that lock and then finds the pointer to clear. After the
      // lock is released the read may be completed elsewhere, so it is not touched again here.
      dwStatus = dwSetIrpCancelRoutine(lpIrp, E1RawReadCancelRoutine);
      if (NT_SUCCESS(dwStatus)) {
        IoMarkIrpPending(lpIrp);
        lpContext->lpPendingIrp = lpIrp;
        lpContext->dwPendingLength = dwLength;
        dwStatus = STATUS_PENDING;
      }
    } else {
      lpIrp->IoStatus.Information = dwRead;
    }
  }
  ReleaseBoardSpinLock(lpContext->lpMainExt, lpContext->dwBoardHandle, &Lock);
  IoctlUnlockBoardByPtr(lpContext->lpMainExt, lpBoard);
  return dwStatus;
}

NTSTATUS dwE1RawDeviceWrite(PDEVICE_OBJECT lpDevice, PIRP lpIrp, ULONG dwLength) {
  TE1RawDeviceContext* lpContext = lpRawContext(lpDevice);
  const UCHAR* lpbIn = static_cast<const UCHAR*>(lpIrp->AssociatedIrp.SystemBuffer);
  if (dwLength == 0 || lpbIn == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwLockRawBoard(lpContext, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  ULONG dwTaken;
  dwStatus = dwWriteRawMessages(lpContext->lpMainExt, lpContext->dwBoardHandle, lpbIn, dwLength, &dwTaken);
  // A failed write reports zero bytes, though items before the failing one have already been
  // carried out or queued.
  lpIrp->IoStatus.Information = NT_SUCCESS(dwStatus) ? dwTaken : 0;
  IoctlUnlockBoardByPtr(lpContext->lpMainExt, lpBoard);
  return dwStatus;
}

void DeleteE1RawDevice(TMainExt* lpMainExt, ULONG dwSlot) {
  StopRawMode(lpMainExt, dwSlot);
  // Raw mode is stopped at any rate, but above PASSIVE_LEVEL the device has to stay. The next
  // raw-mode start, a close of the device or DeleteE1RawDevices removes it.
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
    DeleteIdleRawDevice(lpMainExt, dwSlot, FALSE);
  }
}

void DeleteE1RawDevices(TMainExt* lpMainExt) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    DeleteIdleRawDevice(lpMainExt, i, TRUE);
  }
}

// Takes no lock itself, though lpTakeRawRead and dwReadRawMessages need the board's spin lock, so
// the caller must hold it. The indicator is updated even when no program has the device open,
// which lets one that uses the control requests see that data waits.
void CompleteE1RawPendingRead(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (!lpBoard->bE1RawMode || dwGetMemBlockUsed(&lpBoard->mbE1RawRx) == 0) {
    return;
  }
  RawIndicator(lpBoard).dwFlags |= E1_STATUS_RAW_DATA;
  RawIndicator(lpBoard).dwRawWaitingBytes = dwGetMemBlockUsed(&lpBoard->mbE1RawRx);
  TE1RawDeviceContext* lpContext = lpSlotRawContext(lpMainExt, dwSlot);
  if (lpContext == nullptr || !__atomic_load_n(&lpContext->blOpen, __ATOMIC_RELAXED)) {
    return;
  }
  PIRP lpIrp = lpTakeRawRead(lpContext);
  // Null means that no read waits or that a cancel has claimed it; the messages then stay in the
  // ring for a later read.
  if (lpIrp != nullptr) {
    const ULONG dwRead = dwReadRawMessages(lpMainExt, dwSlot, static_cast<PUCHAR>(lpIrp->AssociatedIrp.SystemBuffer),
                                           lpContext->dwPendingLength);
    CompleteIrp(lpIrp, STATUS_SUCCESS, dwRead);
  }
}
