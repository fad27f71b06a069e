#include <HDMA.h>
#include <quill/direct_io_records.h>

#include "board_checks.h"
#include "caller_records.h"
#include "direct_io.h"
#include "kernel_utils.h"
#include "monitor_log.h"

namespace {

enum TDirectOperation : ULONG {
  DIRECT_OUT,  // the buffer to the frame
  DIRECT_IN,   // the frame to the buffer
  DIRECT_CMP,  // the frame compared with the buffer
  DIRECT_SET,  // the frame filled with the buffer's first element
  DIRECT_XOR,  // the frame checked against the buffer's first element
};

// One access as its request's checks leave it.
struct TDirectAccess {
  // The request as read once at the start. The later steps use this copy and not the request's
  // buffer, which the result overwrites at the end.
  TDirectIoRequest64 Params;
  ULONG dwKind;  // HDMA_DIRECT_PORT, _MEMORY or _FIXED
  TDirectOperation Operation;
};

// What one request checks and says.
struct TDirectRules {
  // TRUE takes the base and size from the board's mapped memory frames, FALSE from its translated
  // port ranges.
  BOOLEAN blMemoryFrames;
  // Checks dwIoType, dwMode and dwSize and picks kind and operation.
  NTSTATUS (*lpfnChoose)(TDirectAccess* lpAccess);
  PCSTR lpszNotDirectIo;  // null: no text
  PCSTR lpszBadBuffer;    // address, size
  BOOLEAN blAddressAsWord;  // the text prints the buffer address as a u32
};

// The element code the HDMAIO primitives are given. For the three plain types it equals the byte
// count; 3 marks a word pair and is not a size, so byte counts must come from dwElemBytes.
ULONG dwElemSize(ULONG dwIoType) {
  switch (dwIoType) {
    case DIRECT_IO_BYTE:
      return 1;
    case DIRECT_IO_WORD:
      return 2;
    case DIRECT_IO_DWORD:
      return 4;
    default:
      return 3;
  }
}

// Bytes of one element (a word pair is two words).
ULONG dwElemBytes(ULONG dwIoType) {
  const ULONG dwSize = dwElemSize(dwIoType);
  return dwSize == 3 ? 4 : dwSize;
}

// These operations use one value from the buffer for the whole access, so only that one element is
// locked and read, whatever dwSize says.
BOOLEAN blFills(TDirectOperation Operation) { return Operation == DIRECT_SET || Operation == DIRECT_XOR; }

// Modes 0 and 1 write the buffer out and mode 2 repeats its first element. A word pair is refused
// in mode 0 with a status of its own, apart from the one for values out of range.
NTSTATUS dwChooseWritePort(TDirectAccess* lpAccess) {
  const TDirectIoRequest64& P = lpAccess->Params;
  if (P.dwIoType > DIRECT_IO_WORD_PAIR || P.dwMode > 2 || P.dwSize == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  if (P.dwIoType == DIRECT_IO_WORD_PAIR && P.dwMode == 0) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  lpAccess->dwKind = HDMA_DIRECT_PORT;
  lpAccess->Operation = P.dwMode == 2 ? DIRECT_SET : DIRECT_OUT;
  return STATUS_SUCCESS;
}

// Both modes become the same DIRECT_IN; the mode only decides whether a word pair is allowed,
// which needs mode 1.
NTSTATUS dwChooseReadPort(TDirectAccess* lpAccess) {
  const TDirectIoRequest64& P = lpAccess->Params;
  if (P.dwIoType > DIRECT_IO_WORD_PAIR || P.dwMode > 1 || P.dwSize == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  if (P.dwIoType == DIRECT_IO_WORD_PAIR && P.dwMode == 0) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  lpAccess->dwKind = HDMA_DIRECT_PORT;
  lpAccess->Operation = DIRECT_IN;
  return STATUS_SUCCESS;
}

NTSTATUS dwChooseComparePort(TDirectAccess* lpAccess) {
  if (lpAccess->Params.dwSize == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  lpAccess->dwKind = HDMA_DIRECT_PORT;
  // Mode 1 compares against the whole buffer; any other mode checks against its first element.
  lpAccess->Operation = lpAccess->Params.dwMode == 1 ? DIRECT_CMP : DIRECT_XOR;
  return STATUS_SUCCESS;
}

// Modes 0 and 1 copy to ascending addresses and 2 fills them; 3 copies to one fixed address and 4
// fills there. Mode 4 with dwSize 64 therefore needs only one element of buffer and one element of
// frame.
NTSTATUS dwChooseWriteMemory(TDirectAccess* lpAccess) {
  const TDirectIoRequest64& P = lpAccess->Params;
  if (P.dwIoType > DIRECT_IO_DWORD || P.dwMode > 4) {
    LogPrintf("DirectWriteMemory> Incorrect parameters 'dwIoType' or 'dwMode'. dwIoMode=%d, dwMode=%d", P.dwIoType,
              P.dwMode);
    return STATUS_INVALID_PARAMETER;
  }
  if (P.dwSize == 0) {
    LogPrintf("DirectWriteMemory> Incorrect parameters 'dwSize'. dwSize=%d", P.dwSize);
    return STATUS_INVALID_PARAMETER;
  }
  lpAccess->dwKind = P.dwMode >= 3 ? HDMA_DIRECT_FIXED : HDMA_DIRECT_MEMORY;
  lpAccess->Operation = P.dwMode == 2 || P.dwMode == 4 ? DIRECT_SET : DIRECT_OUT;
  return STATUS_SUCCESS;
}

NTSTATUS dwChooseReadMemory(TDirectAccess* lpAccess) {
  const TDirectIoRequest64& P = lpAccess->Params;
  if (P.dwIoType > DIRECT_IO_DWORD || P.dwMode > 3) {
    LogPrintf("DirectReadMemory> Incorrect parameters 'dwIoType' or 'dwMode'. dwIoType=%d, dwMode=%d", P.dwIoType,
              P.dwMode);
    return STATUS_INVALID_PARAMETER;
  }
  if (P.dwSize == 0) {
    LogPrintf("DirectReadMemory> dwSize== 0");
    return STATUS_INVALID_PARAMETER;
  }
  // Modes 0 to 2 read ascending addresses; mode 3 reads every element from the same one.
  lpAccess->dwKind = P.dwMode == 3 ? HDMA_DIRECT_FIXED : HDMA_DIRECT_MEMORY;
  lpAccess->Operation = DIRECT_IN;
  return STATUS_SUCCESS;
}

// Unlike the memory read and write, mode 0 is refused. Modes 1 and 2 walk ascending addresses and
// 3 and 4 stay on one; the odd modes compare with the buffer, the even ones check against its
// first element.
NTSTATUS dwChooseCompareMemory(TDirectAccess* lpAccess) {
  const TDirectIoRequest64& P = lpAccess->Params;
  if (P.dwIoType > DIRECT_IO_DWORD) {
    LogPrintf("Error> 'DirectCompareMemory'. Incorrect parameter 'dwIoType'=%d", P.dwIoType);
    return STATUS_INVALID_PARAMETER;
  }
  if (P.dwMode < 1 || P.dwMode > 4) {
    LogPrintf("DirectCompareMemory> Incorrect parameter 'dwMode'=%d", P.dwMode);
    return STATUS_INVALID_PARAMETER;
  }
  if (P.dwSize == 0) {
    LogPrintf("DirectCompareMemory> Incorrect parameter 'dwSize'=%d", P.dwSize);
    return STATUS_INVALID_PARAMETER;
  }
  lpAccess->dwKind = P.dwMode >= 3 ? HDMA_DIRECT_FIXED : HDMA_DIRECT_MEMORY;
  lpAccess->Operation = P.dwMode == 1 || P.dwMode == 3 ? DIRECT_CMP : DIRECT_XOR;
  return STATUS_SUCCESS;
}

constexpr TDirectRules kWritePort{FALSE, dwChooseWritePort, nullptr,
                                  "DirectWritePort> Invalid user buffer for read Access. BufferAddr=%p, "
                                  "dwBufferCheckSize=%d",
                                  FALSE};
constexpr TDirectRules kReadPort{FALSE, dwChooseReadPort, nullptr,
                                 "DirectReadPort> Invalid user buffer for write access. BufferAddr=%p,BufferSize=%d",
                                 FALSE};
constexpr TDirectRules kComparePort{FALSE, dwChooseComparePort, nullptr,
                                    "DirectComparePort> Invalid user buffer for read Access. BufferAddr=%p, "
                                    "dwBufferCheckSize=%d",
                                    FALSE};
constexpr TDirectRules kWriteMemory{TRUE, dwChooseWriteMemory, nullptr,
                                    "ERROR>'IoctlDirectWriteMemory'.Invalid user buffer. BufferAddr=%p, "
                                    "BufferCheckSize=%d",
                                    FALSE};
constexpr TDirectRules kReadMemory{TRUE, dwChooseReadMemory, nullptr,
                                   "DirectReadMemory> Invalid user buffer. BufferAddr=%p, BufferCheckSize=%d", FALSE};
// The text prints the address with %0X, so the last field must stay TRUE to pass a ULONG; the
// other records use %p and pass a pointer. The address shown here is its low 32 bits.
constexpr TDirectRules kCompareMemory{TRUE, dwChooseCompareMemory,
                                      "Error> 'DirectCompareMemory'. Device not in 'DirectIo' mode",
                                      "DirectCompareMemory> Invalid user buffer. BufferAddr=%0X, BufferCheckSize=%d",
                                      TRUE};

// The address of the access: frame address + offset, with the whole access inside the
// frame. Ports and fixed addresses take every element at the one address, so one element
// must fit, and they move at most DIRECT_MAX_REPEATED_BYTES (the loop runs under the spin
// lock); ascending memory must hold all dwSize bytes.
NTSTATUS dwSelectFrame(const TBoard* lpBoard, const TDirectRules& Rules, const TDirectAccess& Access,
                       PULONG64 lpqwAddress) {
  const ULONG dwIndex = Access.Params.dwFrame != 0 ? 1 : 0;
  ULONG64 qwBase;
  ULONG dwFrameSize;
  if (Rules.blMemoryFrames) {
    qwBase = reinterpret_cast<ULONG64>(lpBoard->Frame[dwIndex].lpMapped);
    dwFrameSize = lpBoard->Frame[dwIndex].dwSize;
  } else {
    qwBase = lpBoard->qwTranslatedPort[dwIndex];
    dwFrameSize = lpBoard->dwPortSize[dwIndex];
  }
  const ULONG dwOffset = Access.Params.dwOffset;
  if (qwBase == 0 || dwOffset >= dwFrameSize) {
    return STATUS_INVALID_PARAMETER;
  }
  const BOOLEAN blAscending = Access.dwKind == HDMA_DIRECT_MEMORY;
  const ULONG dwSpan = blAscending ? Access.Params.dwSize : dwElemBytes(Access.Params.dwIoType);
  if (dwSpan > dwFrameSize - dwOffset || (!blAscending && Access.Params.dwSize > DIRECT_MAX_REPEATED_BYTES)) {
    return STATUS_INVALID_PARAMETER;
  }
  *lpqwAddress = qwBase + dwOffset;
  return STATUS_SUCCESS;
}

// The caller's buffer: dwSize bytes, or one element for a fill or a check.
PMDL lpLockAccessBuffer(const TDirectRules& Rules, const TDirectAccess& Access) {
  const TDirectIoRequest64& P = Access.Params;
  const ULONG dwBytes = blFills(Access.Operation) ? dwElemBytes(P.dwIoType) : P.dwSize;
  // The access is seen from the buffer's side: reading the board writes into the caller's memory,
  // and the other operations only read it.
  const LOCK_OPERATION Lock = Access.Operation == DIRECT_IN ? IoWriteAccess : IoReadAccess;
  PMDL lpMdl = lpLockUserBuffer(reinterpret_cast<PVOID>(P.lpBuffer), dwBytes, Lock);
  if (lpMdl == nullptr) {
    if (Rules.blAddressAsWord) {
      LogPrintf(Rules.lpszBadBuffer, static_cast<ULONG>(P.lpBuffer), dwBytes);
    } else {
      LogPrintf(Rules.lpszBadBuffer, reinterpret_cast<PVOID>(P.lpBuffer), dwBytes);
    }
  }
  return lpMdl;
}

// Runs the primitive; the compare or check result (0 for writes and reads).
ULONG dwRunPrimitive(const TDirectAccess& Access, ULONG64 qwAddress, PUCHAR lpbBuffer) {
  const TDirectIoRequest64& P = Access.Params;
  const ULONG dwElem = dwElemSize(P.dwIoType);
  // Starts at 0 because a byte or word element fills only the low bytes: a byte 0x5A gives
  // 0x0000005A.
  ULONG dwValue = 0;
  if (blFills(Access.Operation)) {
    RtlCopyMemory(&dwValue, lpbBuffer, dwElemBytes(P.dwIoType));
  }
  switch (Access.Operation) {
    case DIRECT_OUT:
      HDMAIO_DirectOut(Access.dwKind, dwElem, qwAddress, P.dwSize, lpbBuffer);
      return 0;
    case DIRECT_IN:
      HDMAIO_DirectIn(Access.dwKind, dwElem, qwAddress, P.dwSize, lpbBuffer);
      return 0;
    case DIRECT_CMP:
      return HDMAIO_DirectCmp(Access.dwKind, dwElem, qwAddress, P.dwSize, lpbBuffer);
    case DIRECT_SET:
      HDMAIO_DirectSet(Access.dwKind, dwElem, qwAddress, P.dwSize, dwValue);
      return 0;
    case DIRECT_XOR:
      return HDMAIO_DirectXor(Access.dwKind, dwElem, qwAddress, P.dwSize, dwValue);
  }
  return 0;
}

// The board's PCI interrupt is on only while the board owns the connected interrupt and the
// interrupt has not stuck: the driver turns no other board's on.
BOOLEAN blPciInterruptOn(TMainExt* lpMainExt, ULONG dwSlot) {
  return lpMainExt->bInterruptConnected && __atomic_load_n(&lpMainExt->Boards[dwSlot].bInterruptOwner, __ATOMIC_ACQUIRE) &&
         !__atomic_load_n(&lpMainExt->bInterruptStuck, __ATOMIC_ACQUIRE);
}

// Step 5: under the board's spin lock with its interrupt off; an interrupt that was on is
// turned on again, one that was off stays off.
TDirectIoResult ExecuteAccess(TMainExt* lpMainExt, const TDirectAccess& Access, ULONG64 qwAddress, PUCHAR lpbBuffer) {
  const ULONG dwSlot = Access.Params.dwBoardHandle;
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  const BOOLEAN blInterrupt = blPciInterruptOn(lpMainExt, dwSlot);
  if (blInterrupt) {
    HDMA_CtrlPCIInt(dwSlot, 0);
  }
  const LARGE_INTEGER liStart = KeQueryPerformanceCounter(nullptr);
  TDirectIoResult Result{};
  Result.dwResult = dwRunPrimitive(Access, qwAddress, lpbBuffer);
  Result.dwElapsedUs = static_cast<ULONG>(dwGetElapsedMicroseconds(static_cast<ULONG64>(liStart.QuadPart)));
  Result.dwTickCount = lpMainExt->dwIrqCount;
  if (blInterrupt) {
    HDMA_CtrlPCIInt(dwSlot, 1);
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  return Result;
}

// Steps 2 to 5 on the locked board.
NTSTATUS dwAccessLockedBoard(TMainExt* lpMainExt, const TBoard* lpBoard, const TDirectRules& Rules,
                             TDirectAccess* lpAccess, TDirectIoResult* lpResult) {
  if (lpBoard->dwState != BOARD_STATE_DIRECT_IO) {
    if (Rules.lpszNotDirectIo != nullptr) {
      LogPrintf(Rules.lpszNotDirectIo);
    }
    return STATUS_ILLEGAL_FUNCTION;
  }
  // Must come first: the frame check reads dwKind and the buffer lock reads Operation, and both
  // are set here.
  NTSTATUS dwStatus = Rules.lpfnChoose(lpAccess);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  ULONG64 qwAddress;
  dwStatus = dwSelectFrame(lpBoard, Rules, *lpAccess, &qwAddress);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Locked last, so the refusals above have nothing to undo. The pages must be resident before
  // ExecuteAccess, since a page fault cannot be served while a spin lock is held.
  PMDL lpMdl = lpLockAccessBuffer(Rules, *lpAccess);
  if (lpMdl == nullptr) {
    return STATUS_NOT_MAPPED_DATA;
  }
  *lpResult = ExecuteAccess(lpMainExt, *lpAccess, qwAddress, static_cast<PUCHAR>(lpMdl->MappedSystemVa));
  UnlockUserBuffer(lpMdl);
  return STATUS_SUCCESS;
}

NTSTATUS dwDirectAccess(TMainExt* lpMainExt, TIoctlRequest* lpRequest, const TDirectRules& Rules) {
  TDirectAccess Access{};
  ReadDirectIoRequest(lpRequest, &Access.Params);
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, Access.Params.dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TDirectIoResult Result{};
  dwStatus = dwAccessLockedBoard(lpMainExt, lpBoard, Rules, &Access, &Result);
  // Runs on success and failure alike, before the status is looked at, so no refusal leaves the
  // board locked.
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  // Comes after the unlock, so the board is not held while the texts logged by the checks are
  // flushed.
  FlushMonitorLog();
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // A failed access leaves the request's buffer and dwInformation as they were. A mismatch found
  // by a compare is no failure: it comes back in dwResult with STATUS_SUCCESS.
  RtlCopyMemory(lpRequest->lpBuffer, &Result, sizeof(Result));
  lpRequest->dwInformation = sizeof(Result);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS dwIoctlDirectWritePort(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwDirectAccess(lpMainExt, lpRequest, kWritePort);
}

NTSTATUS dwIoctlDirectReadPort(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwDirectAccess(lpMainExt, lpRequest, kReadPort);
}

NTSTATUS dwIoctlDirectComparePort(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwDirectAccess(lpMainExt, lpRequest, kComparePort);
}

NTSTATUS dwIoctlDirectWriteMemory(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwDirectAccess(lpMainExt, lpRequest, kWriteMemory);
}

NTSTATUS dwIoctlDirectReadMemory(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwDirectAccess(lpMainExt, lpRequest, kReadMemory);
}

// The one request of the six that logs a text when the board is not in the direct I/O state; the
// others return the same status silently.
NTSTATUS dwIoctlDirectCompareMemory(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwDirectAccess(lpMainExt, lpRequest, kCompareMemory);
}
