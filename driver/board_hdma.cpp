/*
 * Brings up and takes down a board's HDMA channel and its pair of exchange buffers.
 * dwLoadBoardImage runs the whole sequence: open the channel over the mapped memory frames, load
 * the image, then ask the library for the buffer size and allocate. The slot index doubles as the
 * library's channel handle. Library error codes go to dwPack while callers get an NTSTATUS.
 * Teardown is split between CloseBoardHdmaChannel and FreeBoardExchangeBuffers, which both act on
 * what the board record says is present.
 */
#include "board_hdma.h"

#include <HDMA.h>

#include "monitor_log.h"
#include "pnp_device.h"

namespace {

constexpr ULONG kBufferGranule = 4096;
constexpr ULONG64 kBelow4Gb = 0xFFFFFFFFull;

// What a board type needs before its channel opens: frame 0 in each case, and frame 1 too when
// blBothFrames is set. lpszNoFrames is logged when a needed frame is not mapped.
struct TChannelRule {
  ULONG dwBoardType;
  BOOLEAN blBothFrames;
  PCSTR lpszNoFrames;
};

constexpr TChannelRule kChannelRules[] = {
    {BOARD_TYPE_QUILLMX, FALSE, "ERROR>'QuillMXBoard' don't have PLX memory frame"},
    {BOARD_TYPE_QUILLNX, FALSE, "ERROR>'QuillNXBoard' don't have PLX memory frame"},
    {BOARD_TYPE_QUILLMW, TRUE, "ERROR>'QuillMWBoard' don't have both memory frames"},
    {BOARD_TYPE_QUILLMK, TRUE, "ERROR>'QuillMKBoard' don't have both memory frames"},
    {BOARD_TYPE_QUILLMR, TRUE, "ERROR>'QuillMRBoard' don't have both memory frames"},
};

const TChannelRule* lpFindRule(ULONG dwBoardType) {
  for (const TChannelRule& Rule : kChannelRules) {
    if (Rule.dwBoardType == dwBoardType) {
      return &Rule;
    }
  }
  return nullptr;
}

// The result is 1 or 2, never 0, which lets dwChannelOption in the board record use 0 for "no
// channel open". Only QuillNX depends on the DSP type: type 0 gives 1, another type gives 2.
ULONG dwChannelOption(ULONG dwBoardType, ULONG dwDspType) {
  if (dwBoardType == BOARD_TYPE_QUILLMX) {
    return 1;
  }
  if (dwBoardType == BOARD_TYPE_QUILLNX) {
    return dwDspType != 0 ? 2 : 1;
  }
  return 2;
}

// Common exit for failures while opening: closes the channel, keeps the library's code in dwPack
// and answers one fixed status, so the cause is found only in dwPack and the log. The memory
// frames stay mapped until CloseBoardHdmaChannel.
NTSTATUS dwFailChannel(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwError) {
  HDMA_CloseChannel(dwSlot);
  lpMainExt->dwPack = dwError;
  return STATUS_DEVICE_NOT_READY;
}

// Tells the library where each memory frame of the board is mapped.
ULONG dwAnnounceFrames(const TBoard* lpBoard) {
  for (ULONG i = 0; i < 2; ++i) {
    const TMemoryFrame& Frame = lpBoard->Frame[i];
    if (Frame.lpMapped == nullptr) {
      // An unmapped frame is skipped, not an error; dwOpenBoardHdmaChannel has already refused
      // boards that lack a frame they need.
      continue;
    }
    const ULONG dwError = HDMAIO_ManualChangeMemAddress(lpBoard->dwPciIndex, Frame.paAddress.QuadPart,
                                                        reinterpret_cast<ULONG64>(Frame.lpMapped));
    if (dwError != HDMAERROR_SUCCESS) {
      LogPrintf(i == 0 ? "ERROR> 'HDMAIO_ManualChangeMemAddress' for 'dwMemFrameAddr1' return Error=%X, Frame=%p, "
                         "Translated=%p"
                       : "ERROR> 'HDMAIO_ManualChangeMemAddress' for 'dwMemFrameAddr2' return Error=%0X, Frame=%p, "
                         "Translated=%p",
                dwError, reinterpret_cast<PVOID>(Frame.paAddress.QuadPart), Frame.lpMapped);
      return dwError;
    }
  }
  return HDMAERROR_SUCCESS;
}

PUCHAR lpAllocateExchangeBuffer(ULONG dwSize) {
  PHYSICAL_ADDRESS paLowest;
  PHYSICAL_ADDRESS paHighest;
  PHYSICAL_ADDRESS paBoundary;
  paLowest.QuadPart = 0;
  // The highest acceptable address is 0xFFFFFFFF, so the buffer's physical address fits in 32
  // bits. A boundary of 0 means that no address multiple has to be avoided.
  paHighest.QuadPart = static_cast<LONGLONG>(kBelow4Gb);
  paBoundary.QuadPart = 0;
  auto* lpbBuffer = static_cast<PUCHAR>(MmAllocateContiguousMemorySpecifyCache(dwSize, paLowest, paHighest,
                                                                                 paBoundary, MmCached));
  if (lpbBuffer != nullptr) {
    // The allocator does not clear the memory, so stale contents are wiped here.
    RtlZeroMemory(lpbBuffer, dwSize);
  }
  return lpbBuffer;
}

// Allocates the receive and transmit buffers at the size the loaded channel reports, so it runs
// after HDMA_LoadChannel. If the transmit allocation fails, the receive buffer stays in the board
// record, where FreeBoardExchangeBuffers finds it.
NTSTATUS dwAllocateExchangeBuffers(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  uint32_t u32Size = 0;
  const uint32_t u32Error = HDMA_GetBufferSize(dwSlot, &u32Size);
  if (u32Error != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR> 'HDMA_GetBufferSize' return dwError=%0X", u32Error);
    lpMainExt->dwPack = u32Error;
    return STATUS_IO_DEVICE_ERROR;
  }
  LogPrintf("Board handle=%d, IoBufSize=%d", dwSlot, u32Size);
  if (u32Size == 0) {
    return STATUS_INVALID_USER_BUFFER;
  }
  // Rounded up to whole 4096-byte granules: a size of 5000 gives (5000 + 4095) / 4096 = 2
  // granules, 8192 bytes. dwIoMailboxSize keeps the unrounded 5000.
  const ULONG dwRounded = (u32Size + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
  lpBoard->dwIoMailboxSize = u32Size;
  lpBoard->lpbIoRxBuffer = lpAllocateExchangeBuffer(dwRounded);
  if (lpBoard->lpbIoRxBuffer == nullptr) {
    LogPrintf("ERROR> 'MmAllocateContiguousMemorySpecifyCache' call error for 'lpbIoRxBuffer'");
    return STATUS_NO_MEMORY;
  }
  lpBoard->dwIoRxBufferSize = dwRounded;
  lpBoard->lpbIoTxBuffer = lpAllocateExchangeBuffer(dwRounded);
  if (lpBoard->lpbIoTxBuffer == nullptr) {
    LogPrintf("ERROR> 'MmAllocateContiguousMemorySpecifyCache' call error for 'lpbIoTxBuffer'");
    return STATUS_NO_MEMORY;
  }
  lpBoard->dwIoTxBufferSize = dwRounded;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS dwOpenBoardHdmaChannel(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwDspType) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // This check and the board type check return without going through dwFailChannel, so dwPack
  // keeps its former value.
  if (lpGetPnpRecord(lpMainExt, lpBoard->dwPciIndex) == nullptr) {
    return STATUS_DEVICE_NOT_READY;
  }
  const TChannelRule* lpRule = lpFindRule(lpBoard->dwBoardType);
  if (lpRule == nullptr) {
    LogPrintf("ERROR> Unknown device type");
    return STATUS_NOT_SUPPORTED;
  }
  const BOOLEAN blFirst = lpBoard->Frame[0].lpMapped != nullptr;
  const BOOLEAN blSecond = lpBoard->Frame[1].lpMapped != nullptr;
  if (!blFirst || (lpRule->blBothFrames && !blSecond)) {
    LogPrintf(lpRule->lpszNoFrames);
    return dwFailChannel(lpMainExt, dwSlot, HDMAERROR_NO_MEM_FRAME);
  }
  const ULONG dwOption = dwChannelOption(lpBoard->dwBoardType, dwDspType);
  // The library is told the mapped addresses before the calls that follow, which query the board
  // and open the channel.
  ULONG dwError = dwAnnounceFrames(lpBoard);
  if (dwError != HDMAERROR_SUCCESS) {
    return dwFailChannel(lpMainExt, dwSlot, dwError);
  }
  uint32_t u32DeviceType = 0;
  uint64_t u64CtrlFrame = 0;
  dwError = HDMAIO_GetBoardOptions(lpBoard->dwPciIndex, &u32DeviceType, &u64CtrlFrame);
  if (dwError != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR> 'HDMA_GetBoardOptions' return dwError=%0X", dwError);
    return dwFailChannel(lpMainExt, dwSlot, dwError);
  }
  LogPrintf("INFO> 'HDMA_OpenChannel' call.  dwFreeHandle= %d, dwPciIndex= %d, dwHDMADeviceType= %d, dwCtrlFrame= %p",
            dwSlot, lpBoard->dwPciIndex, u32DeviceType, reinterpret_cast<PVOID>(u64CtrlFrame));
  dwError = HDMAHard_OpenChannel(dwSlot, lpBoard->dwPciIndex, u32DeviceType, u64CtrlFrame, dwOption);
  if (dwError != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR> 'HDMA_OpenChannel' return dwError=%0X", dwError);
    return dwFailChannel(lpMainExt, dwSlot, dwError);
  }
  // Set only once the channel is open; CloseBoardHdmaChannel takes a nonzero value as the sign
  // that there is a channel to close.
  lpBoard->dwChannelOption = dwOption;
  return STATUS_SUCCESS;
}

void CloseBoardHdmaChannel(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // The channel is closed before the frames are unmapped, since the library was given their mapped
  // addresses.
  if (lpBoard->dwChannelOption != 0) {
    HDMA_CloseChannel(dwSlot);
    lpBoard->dwChannelOption = 0;
  }
  for (TMemoryFrame& Frame : lpBoard->Frame) {
    if (Frame.lpMapped == nullptr) {
      continue;
    }
    // Reverses dwAnnounceFrames: the arguments are swapped, so the mapped address is replaced by
    // the physical one before the mapping goes away.
    HDMAIO_ManualChangeMemAddress(lpBoard->dwPciIndex, reinterpret_cast<ULONG64>(Frame.lpMapped),
                                  Frame.paAddress.QuadPart);
    MmUnmapIoSpace(Frame.lpMapped, Frame.dwSize);
    // Clearing the frame makes lpMapped null, so a second call skips it instead of unmapping
    // twice.
    RtlZeroMemory(&Frame, sizeof(Frame));
  }
}

NTSTATUS dwLoadBoardImage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbImage, ULONG dwImageSize,
                          ULONG dwSdramTest, ULONG dwDspType) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  NTSTATUS dwStatus = dwOpenBoardHdmaChannel(lpMainExt, dwSlot, dwDspType);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG dwFlags = dwSdramTest != 0 ? 1 : 0;
  LogPrintf("SDRAM test enable=%d", dwFlags);
  // Set ahead of the load, so it is 1 even when HDMA_LoadChannel fails. After such a failure the
  // channel is also still open, with dwChannelOption set for CloseBoardHdmaChannel.
  lpBoard->bDspLoaded = 1;
  const uint32_t u32Error = HDMA_LoadChannel(dwSlot, lpbImage, dwImageSize, dwFlags);
  if (u32Error != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR> 'HDMA_LoadChannel' return dwError=%0X", u32Error);
    lpMainExt->dwPack = u32Error;
    return STATUS_IO_DEVICE_ERROR;
  }
  return dwAllocateExchangeBuffers(lpMainExt, dwSlot);
}

// Copes with a half-finished allocation, as each pointer is tested by itself. Pointers, sizes and
// transfer positions are then reset, so a repeated call frees nothing and no offset into an old
// buffer survives.
void FreeBoardExchangeBuffers(TBoard* lpBoard) {
  if (lpBoard->lpbIoRxBuffer != nullptr) {
    MmFreeContiguousMemory(lpBoard->lpbIoRxBuffer);
  }
  if (lpBoard->lpbIoTxBuffer != nullptr) {
    MmFreeContiguousMemory(lpBoard->lpbIoTxBuffer);
  }
  lpBoard->lpbIoRxBuffer = nullptr;
  lpBoard->lpbIoTxBuffer = nullptr;
  lpBoard->dwIoRxBufferSize = 0;
  lpBoard->dwIoTxBufferSize = 0;
  lpBoard->dwIoTxBytes = 0;
  lpBoard->dwIoBufferReadedInBytes = 0;
  lpBoard->dwIoRxReadOffset = 0;
}
