// The five frame operations: argument checks, then one executor per operation that picks
// the primitive by frame type and element size.
#include "HDMAInternal.h"

namespace {

constexpr uint32_t kDspFrame = 1;  // Cmp, Set and Xor always address frame 1

// Checks shared by the five operations. Global block, channel and open state have common codes; a
// bad frame, range or element size returns u32ErrorBase, which tells the caller which operation
// refused.
uint32_t CheckArgs(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                   uint32_t u32Size, const char* pszName, uint32_t u32ErrorBase) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (u32Channel >= HDMACOUNT_CHANNELS) {
    LogPrintf("HDMAIO> %s Channel=%u must be less %u", pszName, u32Channel, HDMACOUNT_CHANNELS);
    return HDMAERROR_CHANNEL;
  }
  const SHDMABoardDesc& d = g_pHDMAGlobal->Channels[u32Channel].Board;
  if (!d.u32DeviceType) {
    LogPrintf("HDMAIO> %s Channel=%u is not opened", pszName, u32Channel);
    return HDMAERROR_CHANNEL_STATE;
  }
  // Must come before the frame arrays are indexed. No address can be formed yet, so the message
  // prints the bare offset.
  if (u32IOSpace >= HDMACOUNT_FRAMES) {
    LogPrintf("HDMAIO> Channel=%u.Invalid IOSpace %u for %s (Addr=%p, Size=0x%0X)", u32Channel, u32IOSpace, pszName,
              HDMA_P(u32Offset), u32Size);
    return u32ErrorBase;
  }
  const uint64_t u64Addr = d.au64FrameAddr[u32IOSpace] + u32Offset;
  const uint32_t u32FrameSize = d.au32FrameSize[u32IOSpace];
  // Only memory frames are checked against their size. Subtracting avoids a wrapping sum: in a
  // 0x1000-byte frame, offset 0x10 with size 0xFFFFFFF8 would add up to 8, but here the size is
  // compared with 0xFF0 and refused. An offset equal to the frame size passes only with size 0.
  if (HDMA_FrameKind(d.au32FrameType[u32IOSpace]) == HDMA_FRAME_MEMORY &&
      (u32Offset > u32FrameSize || u32Size > u32FrameSize - u32Offset)) {
    LogPrintf("HDMAIO> Channel=%u.Oversize IOSpace %u for %s (Addr=%p, Size=0x%08X)", u32Channel, u32IOSpace, pszName,
              HDMA_P(u64Addr), u32Size);
    return u32ErrorBase;
  }
  // Callers cannot ask for 8-byte elements; PathElem alone selects them.
  if (u32ElemSize < 1 || u32ElemSize > 4) {
    LogPrintf("HDMAIO> Channel=%u.Invalid ElemSize %u for %s (Addr=%p, Size=0x%08X)", u32Channel, u32ElemSize, pszName,
              HDMA_P(u64Addr), u32Size);
    return u32ErrorBase;
  }
  return HDMAERROR_SUCCESS;
}

// CheckArgs does not look for unknown frame kinds, so each executor calls this before it touches a
// primitive.
bool KnownKind(uint32_t u32Kind) {
  return u32Kind == HDMA_FRAME_MEMORY || u32Kind == HDMA_FRAME_PORT || u32Kind == HDMA_FRAME_FIXED;
}

// The element size the primitives move: 8 bytes for dwords on memory frame 1.
uint32_t PathElem(uint32_t u32Kind, uint32_t u32IOSpace, uint32_t u32ElemSize) {
  // Memory frame 1 with element size 4 gives 8, while frame 0 or a port frame with 4 stays 4. The
  // byte count is not adjusted: a 12-byte request still reaches the primitive as 12.
  return u32Kind == HDMA_FRAME_MEMORY && u32IOSpace == kDspFrame && u32ElemSize == 4 ? 8 : u32ElemSize;
}

// A frame resolved for one request: u64Addr is the base plus the offset and goes to the primitive,
// u64Base serves only the log messages.
struct SFrame {
  uint32_t u32Kind;
  uint64_t u64Addr;
  uint64_t u64Base;
};

// Does no checking of its own; the channel and frame index must already have passed CheckArgs.
SFrame FrameOf(uint32_t u32Channel, uint32_t u32IOSpace, uint32_t u32Offset) {
  const SHDMABoardDesc& d = g_pHDMAGlobal->Channels[u32Channel].Board;
  return {HDMA_FrameKind(d.au32FrameType[u32IOSpace]), d.au64FrameAddr[u32IOSpace] + u32Offset,
          d.au64FrameAddr[u32IOSpace]};
}

uint32_t ExecIO_OUT(uint32_t ch, uint32_t e, uint32_t io, uint32_t off, uint32_t size, const void* pBuffer) {
  const SFrame f = FrameOf(ch, io, off);
  if (!KnownKind(f.u32Kind)) {
    LogPrintf("ERROR> 'ExecIO_OUT'. Channel=%d. Unknown FrameType for HDMA OUT (Addr=%p, Offset=%X, Size=%d)", ch,
              HDMA_P(f.u64Base), off, size);
    return HDMAERROR_FRAME_TYPE;
  }
  // No status is taken from the primitive, so success means the request was accepted and issued,
  // not that the device confirmed the data.
  HDMAPrim_Out(f.u32Kind, PathElem(f.u32Kind, io, e), f.u64Addr, size, static_cast<const uint8_t*>(pBuffer));
  return HDMAERROR_SUCCESS;
}

uint32_t ExecIO_IN(uint32_t ch, uint32_t e, uint32_t io, uint32_t off, uint32_t size, void* pBuffer) {
  const SFrame f = FrameOf(ch, io, off);
  if (!KnownKind(f.u32Kind)) {
    LogPrintf("ERROR> 'IN'.[Ch=%d]. Unknown FrameType for HDMA IN (Addr=%p, Offset=%X, Size=%d)", ch, HDMA_P(f.u64Base),
              off, size);
    return HDMAERROR_FRAME_TYPE;
  }
  HDMAPrim_In(f.u32Kind, PathElem(f.u32Kind, io, e), f.u64Addr, size, static_cast<uint8_t*>(pBuffer));
  return HDMAERROR_SUCCESS;
}

// Compares device memory with pBuffer and keeps the primitive's result in the channel, where it
// remains after the call. Zero is a match; anything else is logged and becomes HDMAERROR_COMPARE.
// An unknown frame kind returns earlier and leaves the previous result there.
uint32_t ExecIO_CMP(uint32_t ch, uint32_t e, uint32_t off, uint32_t size, const void* pBuffer) {
  const SFrame f = FrameOf(ch, kDspFrame, off);
  if (!KnownKind(f.u32Kind)) {
    LogPrintf("ERROR>'CMP'.Channel=%d.Unknown FrameType for HDMA CMP (Addr=%p, Size=%d)", ch, HDMA_P(f.u64Addr), size);
    return HDMAERROR_FRAME_TYPE;
  }
  uint32_t& u32Result = g_pHDMAGlobal->Channels[ch].u32Result;
  u32Result = HDMAPrim_Cmp(f.u32Kind, PathElem(f.u32Kind, kDspFrame, e), f.u64Addr, size,
                           static_cast<const uint8_t*>(pBuffer));
  if (!u32Result) return HDMAERROR_SUCCESS;
  LogPrintf("ERROR>'CMP'.Channel=%d.Invalid block compare (Addr=%p, Size=%d), u32Result=%08X", ch, HDMA_P(f.u64Addr),
            size, u32Result);
  return HDMAERROR_COMPARE;
}

// Fills from a single value instead of a buffer. Unlike CMP and XOR it leaves the channel's
// u32Result alone.
uint32_t ExecIO_SET(uint32_t ch, uint32_t e, uint32_t off, uint32_t size, uint32_t u32Value) {
  const SFrame f = FrameOf(ch, kDspFrame, off);
  if (!KnownKind(f.u32Kind)) {
    LogPrintf("DEBUG>'SET'. Channel=%d. Unknown FrameType for HDMA SET (Addr= %p, Offset=%X, Size= %d)", ch,
              HDMA_P(f.u64Base), off, size);
    return HDMAERROR_FRAME_TYPE;
  }
  HDMAPrim_Set(f.u32Kind, PathElem(f.u32Kind, kDspFrame, e), f.u64Addr, size, u32Value);
  return HDMAERROR_SUCCESS;
}

uint32_t ExecIO_XOR(uint32_t ch, uint32_t e, uint32_t off, uint32_t size, uint32_t u32Value) {
  const SFrame f = FrameOf(ch, kDspFrame, off);
  if (!KnownKind(f.u32Kind)) {
    LogPrintf("ERROR>'XOR'.[Ch=%d].Unknown FrameType for HDMA XOR (Addr=%p, Offset=%X, Size= %d). Value=%X", ch,
              HDMA_P(f.u64Base), off, size, u32Value);
    return HDMAERROR_FRAME_TYPE;
  }
  // The same field that CMP writes, so it holds the outcome of whichever of the two ran last.
  uint32_t& u32Result = g_pHDMAGlobal->Channels[ch].u32Result;
  u32Result = HDMAPrim_Xor(f.u32Kind, PathElem(f.u32Kind, kDspFrame, e), f.u64Addr, size, u32Value);
  if (!u32Result) return HDMAERROR_SUCCESS;
  LogPrintf("ERROR>'XOR'.[Ch=%d].Invalid block check (Addr= %p, Offset=%X, Size=%d). Value=%X", ch, HDMA_P(f.u64Base),
            off, size, u32Value);
  return HDMAERROR_CHECK;
}

}  // namespace

// CheckArgs has to succeed first, because the executor indexes the channel and frame arrays
// without testing them again.
uint32_t HDMAIO_Out(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                    uint32_t u32Size, const void* pBuffer) {
  if (const uint32_t u32Error =
          CheckArgs(u32Channel, u32ElemSize, u32IOSpace, u32Offset, u32Size, "HDMAIO_Out", HDMAERROR_OUT_ARGS)) {
    return u32Error;
  }
  return ExecIO_OUT(u32Channel, u32ElemSize, u32IOSpace, u32Offset, u32Size, pBuffer);
}

// Also serves single register reads: HDMA_AckPlxInterrupt fetches one 16-bit word from frame 0
// with element size 2 and size 2.
uint32_t HDMAIO_In(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                   uint32_t u32Size, void* pBuffer) {
  if (const uint32_t u32Error =
          CheckArgs(u32Channel, u32ElemSize, u32IOSpace, u32Offset, u32Size, "HDMAIO_In", HDMAERROR_IN_ARGS)) {
    return u32Error;
  }
  return ExecIO_IN(u32Channel, u32ElemSize, u32IOSpace, u32Offset, u32Size, pBuffer);
}

// The unnamed third parameter is a frame number that is ignored. Passing 0 still checks and
// compares frame 1; HDMAIO_Set and HDMAIO_Xor behave the same way.
uint32_t HDMAIO_Cmp(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t, uint32_t u32Offset, uint32_t u32Size,
                    const void* pBuffer) {
  if (const uint32_t u32Error =
          CheckArgs(u32Channel, u32ElemSize, kDspFrame, u32Offset, u32Size, "HDMAIO_Cmp", HDMAERROR_CMP_ARGS)) {
    return u32Error;
  }
  return ExecIO_CMP(u32Channel, u32ElemSize, u32Offset, u32Size, pBuffer);
}

uint32_t HDMAIO_Set(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t, uint32_t u32Offset, uint32_t u32Size,
                    uint32_t u32Value) {
  if (const uint32_t u32Error =
          CheckArgs(u32Channel, u32ElemSize, kDspFrame, u32Offset, u32Size, "HDMAIO_Set", HDMAERROR_SET_ARGS)) {
    return u32Error;
  }
  return ExecIO_SET(u32Channel, u32ElemSize, u32Offset, u32Size, u32Value);
}

// Bad arguments give HDMAERROR_XOR_ARGS, while a nonzero result from the operation itself gives
// HDMAERROR_CHECK, so the two can be told apart.
uint32_t HDMAIO_Xor(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t, uint32_t u32Offset, uint32_t u32Size,
                    uint32_t u32Value) {
  if (const uint32_t u32Error =
          CheckArgs(u32Channel, u32ElemSize, kDspFrame, u32Offset, u32Size, "HDMAIO_Xor", HDMAERROR_XOR_ARGS)) {
    return u32Error;
  }
  return ExecIO_XOR(u32Channel, u32ElemSize, u32Offset, u32Size, u32Value);
}
