// Records of direct I/O: board listing, open, and raw port and memory access.
#pragma once

#include <cstddef>
#include <type_traits>

#include <ntdef.h>

#pragma pack(push, 4)

// IOCTL_DIRECT_GET_PCI_BOARD_INFO: one per started PnP board.
struct TDirectPciBoardInfo {
  ULONG dwBoardType;
  ULONG dwPort1Address;
  ULONG dwPort1Size;
  ULONG dwPort2Address;
  ULONG dwPort2Size;
  ULONG dwMem1Address;  // low 32 bits
  ULONG dwMem1Size;
  ULONG dwMem2Address;  // low 32 bits
  ULONG dwMem2Size;
  ULONG dwIrq;
  ULONG dwBus;
};

// IOCTL_DIRECT_OPEN_BOARD input (the DSP type may be left off); the output is the u32 handle.
struct TDirectOpenParams {
  ULONG dwBase;     // a port or memory frame base of the board
  ULONG dwDspType;
};

// The access requests (IOCTL_DIRECT_WRITE_PORT .. IOCTL_DIRECT_COMPARE_MEMORY), from a
// 32-bit caller.
struct TDirectIoRequest32 {
  ULONG dwIoType;      // DIRECT_IO_*
  ULONG dwMode;        // per request
  ULONG dwBoardHandle;
  ULONG dwFrame;       // 0 the first, non-zero the second port or memory frame
  ULONG dwOffset;      // below the frame's size
  ULONG lpBuffer;
  ULONG dwSize;        // bytes to move, not 0
};

// The same from a 64-bit caller.
struct TDirectIoRequest64 {
  ULONG dwIoType;
  ULONG dwMode;
  ULONG dwBoardHandle;
  ULONG dwFrame;
  ULONG dwOffset;
  ULONG64 lpBuffer;
  ULONG dwSize;
};

inline constexpr ULONG DIRECT_IO_BYTE = 0;
inline constexpr ULONG DIRECT_IO_WORD = 1;
inline constexpr ULONG DIRECT_IO_DWORD = 2;
inline constexpr ULONG DIRECT_IO_WORD_PAIR = 3;

// Answer of every access request.
struct TDirectIoResult {
  ULONG dwElapsedUs;  // microseconds the access took
  ULONG dwTickCount;  // the driver's tick count
  ULONG dwResult;     // 0 for writes and reads; the compare or check result otherwise
};

#pragma pack(pop)

using TDirectIoRequest = std::conditional_t<sizeof(void*) == 8, TDirectIoRequest64, TDirectIoRequest32>;

// IOCTL_DEVICE_TEST takes and returns buffers of this size.
inline constexpr ULONG DEVICE_TEST_BUFFER_SIZE = 528484;

static_assert(sizeof(TDirectPciBoardInfo) == 44 && offsetof(TDirectPciBoardInfo, dwIrq) == 36);
static_assert(sizeof(TDirectOpenParams) == 8);
static_assert(sizeof(TDirectIoRequest32) == 28 && offsetof(TDirectIoRequest32, lpBuffer) == 20);
static_assert(offsetof(TDirectIoRequest32, dwSize) == 24);
static_assert(sizeof(TDirectIoRequest64) == 32 && offsetof(TDirectIoRequest64, lpBuffer) == 20);
static_assert(offsetof(TDirectIoRequest64, dwSize) == 28);
static_assert(sizeof(TDirectIoResult) == 12);
