// The board registry: the frames of each board, by PnP index, as PnP start hands them in.
// An index is valid when a board is registered there; the count is kept for its readers.
#include "HDMAInternal.h"

namespace {

constexpr uint32_t kMjPortSize = 16;
constexpr uint32_t kMjWindowSize = 0x400000;
constexpr uint32_t kMjRegisterSize = 0x800000;
constexpr uint32_t kPlxFrameSize = 128;
constexpr uint32_t kHostPortFrameSize = 32;

// The bound is tested first, so an index past the table never reads a slot. A device type of 0
// marks a free slot. g_pHDMAGlobal is used without a test here, so each caller checks it
// beforehand.
bool IsRegistered(uint32_t u32Index) {
  return u32Index < HDMACOUNT_CHANNELS && g_pHDMAGlobal->Boards[u32Index].u32DeviceType != 0;
}

// The three arrays are parallel: entry u32Frame of each describes the same frame, so they are
// written together.
void SetFrame(SHDMABoardDesc& d, uint32_t u32Frame, uint64_t u64Addr, uint32_t u32Size, uint32_t u32Type) {
  d.au64FrameAddr[u32Frame] = u64Addr;
  d.au32FrameSize[u32Frame] = u32Size;
  d.au32FrameType[u32Frame] = u32Type;
}

// Two resources of one kind: the first one of the wanted size (which: 0 or 1) and the other.
struct SPair {
  uint64_t au64Addr[2];
  uint32_t au32Size[2];
  // When both entries have the wanted size the first wins. Callers must rule out -1 before they
  // take 1 - result as the index of the other entry.
  int Find(uint32_t u32Size) const { return au32Size[0] == u32Size ? 0 : au32Size[1] == u32Size ? 1 : -1; }
};

// PnP may hand the two memory ranges in either order, so they are told apart by size while the
// frame numbers stay fixed. With memory sizes {0x800000, 0x400000}, Find returns 1 for the window
// and iRegs becomes 0; frame 1 then takes the second address and frame 2 the first.
uint32_t RegisterMj(SHDMABoardDesc& d, const SPair& ports, const SPair& mem) {
  const int iPort = ports.Find(kMjPortSize);
  // One port range of 16 bytes is enough; the size of the other one is not looked at.
  if (iPort < 0) {
    LogPrintf("HDMAIO>Wrong PortFrame1!PortFrameAddr1=%p, PortFrameSize1=%d", HDMA_P(ports.au64Addr[0]),
              ports.au32Size[0]);
    return HDMAERROR_CHANNEL_STATE;
  }
  const int iWindow = mem.Find(kMjWindowSize);
  if (iWindow < 0) {
    LogPrintf("HDMAIO>Wrong MemFrame1!MemFrameAddr1=%p, MemFrameSize1=%d", HDMA_P(mem.au64Addr[0]), mem.au32Size[0]);
    return HDMAERROR_CHANNEL_STATE;
  }
  const int iRegs = 1 - iWindow;
  if (mem.au32Size[iRegs] != kMjRegisterSize) {
    LogPrintf("HDMAIO>Wrong MemFrame2!MemFrameAddr2=%p, MemFrameSize2=%d", HDMA_P(mem.au64Addr[iRegs]),
              mem.au32Size[iRegs]);
    return HDMAERROR_CHANNEL_STATE;
  }
  // The type word holds the kind and, ORed into it, the position (0 or 1) the range had among the
  // resources of its kind. Code that compares kinds has to go through HDMA_FrameKind, as the
  // address change below does.
  SetFrame(d, 0, ports.au64Addr[iPort], kMjPortSize, HDMA_FRAME_PORT | uint32_t(iPort));
  SetFrame(d, 1, mem.au64Addr[iWindow], kMjWindowSize, HDMA_FRAME_MEMORY | uint32_t(iWindow));
  SetFrame(d, 2, mem.au64Addr[iRegs], kMjRegisterSize, HDMA_FRAME_MEMORY | uint32_t(iRegs));
  return HDMAERROR_SUCCESS;
}

// Both ranges must match: one of 128 bytes and the other of 32, in either order. The larger
// becomes frame 0 and is tagged as memory, the smaller becomes frame 1 with the FIXED kind.
uint32_t RegisterPlxMemory(SHDMABoardDesc& d, const SPair& mem) {
  const int iPlx = mem.Find(kPlxFrameSize);
  if (iPlx < 0) {
    LogPrintf("HDMAIO>Wrong MemFrame1!MemFrameAddr1=%p, MemFrameSize1=%d", HDMA_P(mem.au64Addr[0]), mem.au32Size[0]);
    return HDMAERROR_CHANNEL_STATE;
  }
  const int iHost = 1 - iPlx;
  if (mem.au32Size[iHost] != kHostPortFrameSize) {
    LogPrintf("HDMAIO>Wrong MemFrame2!MemFrameAddr2=%p, MemFrameSize2=%d", HDMA_P(mem.au64Addr[iHost]),
              mem.au32Size[iHost]);
    return HDMAERROR_CHANNEL_STATE;
  }
  SetFrame(d, 0, mem.au64Addr[iPlx], kPlxFrameSize, HDMA_FRAME_MEMORY | uint32_t(iPlx));
  SetFrame(d, 1, mem.au64Addr[iHost], kHostPortFrameSize, HDMA_FRAME_FIXED | uint32_t(iHost));
  return HDMAERROR_SUCCESS;
}

// The port counterpart of RegisterPlxMemory: the same two sizes land in the same frame numbers,
// and only the kind differs, so the frame index means the same size for both access types.
uint32_t RegisterPlxPorts(SHDMABoardDesc& d, const SPair& ports) {
  const int iPlx = ports.Find(kPlxFrameSize);
  if (iPlx < 0) {
    LogPrintf("HDMAIO>Wrong PortFrame1!PortFrameAddr1=%p, PortFrameSize1=%d", HDMA_P(ports.au64Addr[0]),
              ports.au32Size[0]);
    return HDMAERROR_CHANNEL_STATE;
  }
  const int iHost = 1 - iPlx;
  if (ports.au32Size[iHost] != kHostPortFrameSize) {
    LogPrintf("HDMAIO>Wrong PortFrame2!PortFrameAddr2=%p, PortFrameSize2= %d", HDMA_P(ports.au64Addr[iHost]),
              ports.au32Size[iHost]);
    return HDMAERROR_CHANNEL_STATE;
  }
  SetFrame(d, 0, ports.au64Addr[iPlx], kPlxFrameSize, HDMA_FRAME_PORT | uint32_t(iPlx));
  SetFrame(d, 1, ports.au64Addr[iHost], kHostPortFrameSize, HDMA_FRAME_PORT | uint32_t(iHost));
  return HDMAERROR_SUCCESS;
}

}  // namespace

// The new descriptor is built in a local and copied to the slot only after its resources have
// passed, so a refused call leaves an earlier registration and the count untouched.
uint32_t HDMAIO_RegisterBoard(uint32_t u32Index, uint32_t u32DeviceType, uint64_t u64PortAddr1, uint32_t u32PortSize1,
                              uint64_t u64PortAddr2, uint32_t u32PortSize2, uint64_t u64MemAddr1,
                              uint32_t u32MemSize1, uint64_t u64MemAddr2, uint32_t u32MemSize2) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (u32Index >= HDMACOUNT_CHANNELS) return HDMAERROR_BOARD_INDEX;
  const SPair ports{{u64PortAddr1, u64PortAddr2}, {u32PortSize1, u32PortSize2}};
  const SPair mem{{u64MemAddr1, u64MemAddr2}, {u32MemSize1, u32MemSize2}};
  SHDMABoardDesc d{};
  uint32_t u32Error;
  // The device type decides which resources count: the first group needs a port range and both
  // memory ranges, the second looks at memory only, the third at ports only. Resources a group
  // does not use are neither checked nor logged.
  switch (u32DeviceType) {
    case HDMA_DEVICE_MW:
    case HDMA_DEVICE_MK:
    case HDMA_DEVICE_MR: u32Error = RegisterMj(d, ports, mem); break;
    case HDMA_DEVICE_MX_MEMORY:
    case HDMA_DEVICE_NX_MEMORY:
    case HDMA_DEVICE_MX_MEMORY_LINT2: u32Error = RegisterPlxMemory(d, mem); break;
    case HDMA_DEVICE_MX_PORT:
    case HDMA_DEVICE_NX_LEGACY:
    case HDMA_DEVICE_NX_PORT:
    case HDMA_DEVICE_MX_PORT_LINT2: u32Error = RegisterPlxPorts(d, ports); break;
    default:
      LogPrintf("HDMAIO> Unknown DeviceType %u", u32DeviceType);
      return HDMAERROR_BOARD_MISMATCH;
  }
  if (u32Error) return u32Error;
  d.u32DeviceType = u32DeviceType;
  // The slot has to be tested before it is overwritten. Registering again on an occupied index
  // replaces the frames but must not raise the count, or one later unregister would leave it too
  // high.
  if (!IsRegistered(u32Index)) ++g_pHDMAGlobal->u32DeviceCount;
  g_pHDMAGlobal->Boards[u32Index] = d;
  return HDMAERROR_SUCCESS;
}

// A second call for the same index finds the type cleared and returns the index error, so the
// count cannot drop twice for one board.
uint32_t HDMAIO_UnregisterBoard(uint32_t u32Index) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (!IsRegistered(u32Index)) return HDMAERROR_BOARD_INDEX;
  g_pHDMAGlobal->Boards[u32Index] = SHDMABoardDesc{};
  --g_pHDMAGlobal->u32DeviceCount;
  return HDMAERROR_SUCCESS;
}

// Changes the stored address only; the size and type of the frame stay. The old address must match
// exactly, and the first frame that matches is the one changed.
uint32_t HDMAIO_ManualChangeMemAddress(uint32_t u32Index, uint64_t u64OldAddr, uint64_t u64NewAddr) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (!IsRegistered(u32Index)) {
    LogPrintf("HDMAIO> HDMAIO_ManualChangeMemAddress must use exists index");
    return HDMAERROR_BOARD_INDEX;
  }
  SHDMABoardDesc& d = g_pHDMAGlobal->Boards[u32Index];
  for (uint32_t f = 0; f < HDMACOUNT_FRAMES; ++f) {
    // Port frames are passed over because their addresses belong to another address space. Frames
    // of size 0 are unused, and an old address of 0 could otherwise match one of them.
    if (HDMA_FrameKind(d.au32FrameType[f]) == HDMA_FRAME_PORT || !d.au32FrameSize[f]) continue;
    if (d.au64FrameAddr[f] == u64OldAddr) {
      d.au64FrameAddr[f] = u64NewAddr;
      return HDMAERROR_SUCCESS;
    }
  }
  return HDMAERROR_NO_MEM_FRAME;
}

uint32_t HDMAIO_GetBoardOptions(uint32_t u32Index, uint32_t* pu32DeviceType, uint64_t* pu64CtrlAddr) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (!IsRegistered(u32Index)) {
    LogPrintf("ERROR>'HDMAIO_GetBoardOptions'. Index out of exists boards count. Index=%d, u32DeviceCount=%d", u32Index,
              g_pHDMAGlobal->u32DeviceCount);
    return HDMAERROR_BOARD_INDEX;
  }
  const SHDMABoardDesc& d = g_pHDMAGlobal->Boards[u32Index];
  // Either output pointer may be null when the caller wants just the other value.
  if (pu32DeviceType) *pu32DeviceType = d.u32DeviceType;
  // Frame 0 depends on the device type: the 16-byte port range for the boards of RegisterMj, the
  // 128-byte range, in memory or ports, for the others.
  if (pu64CtrlAddr) *pu64CtrlAddr = d.au64FrameAddr[0];
  return HDMAERROR_SUCCESS;
}

// Exposed for the channel open, which checks the index the same way.
bool HDMA_IsBoardRegistered(uint32_t u32Index) { return g_pHDMAGlobal && IsRegistered(u32Index); }
