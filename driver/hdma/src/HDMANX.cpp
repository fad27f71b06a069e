// The NX family: QuillNX boards, a PLX bridge (frame 0) in front of the board logic's
// access port into a C6713 or C6412 (options 1, 2) or a DM6424 (option 3), through I/O
// ports (DeviceType 2, 3) or memory (8). Every operation that reaches the DSP ends with
// the status byte: a DSP that did not answer in time turns into the operation's own
// time-out code.
#include <cstring>

#include "HDMAInternal.h"

namespace {

constexpr uint32_t kPortFrame = 1;
constexpr uint32_t kData = 0;
constexpr uint32_t kCtrlRaiseDspInt = 0x10003;
constexpr uint32_t kCtrlDspInt = 0x20002;
constexpr uint32_t kCtrlHint = 0x40004;
constexpr uint32_t kCtrlClearHint = 0x50005;
constexpr uint16_t kPciIntOn = 0x43;
constexpr uint16_t kPciIntBits = 0x44;
constexpr uint16_t kPciIntAck = 0xC00;
constexpr uint32_t kBootAddressReg = 0x01C40008;
constexpr uint32_t kBootCompleteReg = 0x01C4000C;
constexpr uint32_t kDM6424L2 = 0x10800000;

bool Is16Bit(uint32_t ch) { return g_pHDMAGlobal->Channels[ch].u32Option == 3; }
uint32_t WordElem(uint32_t ch) { return Is16Bit(ch) ? 3 : 4; }
// Option 3 uses the control values without their upper copy.
uint32_t Ctrl(uint32_t ch, uint32_t u32Value) { return Is16Bit(ch) ? u32Value & 0xFFFF : u32Value; }

// An access failure returns at once; otherwise the status byte decides between the
// time-out code and the operation's own result (a mismatch read from a DSP that did not
// answer is the time-out's doing).
uint32_t Finish(uint32_t ch, uint32_t u32Timeout, uint32_t u32Result) {
  if (const uint32_t e = HDMAHardNX_CheckCpuTimeout(ch, u32Timeout)) return e;
  return u32Result;
}

// A block: the whole words before the last one go through the auto-incrementing data
// register, the last word through the plain one. A last word that the block only partly
// covers is read, merged and written back, so that DSP memory past the block keeps its
// contents; size 0 moves nothing.
struct SBlock {
  uint32_t u32Head;  // bytes through the auto-increment register
  uint32_t u32Tail;  // bytes of the last word that the block covers (1..4)
};
SBlock Split(uint32_t u32Size) {
  const uint32_t n = HDMA_Round4(u32Size);
  return {n - 4, u32Size - (n - 4)};
}

// Address and head of a block; option 3 sets the address again for the last word.
template <class Move>
uint32_t Head(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Head, Move move) {
  if (const uint32_t e = HDMAHardNX_SetAddress(ch, u32DspAddr)) return e;
  if (!u32Head) return HDMAERROR_SUCCESS;
  if (const uint32_t e = HDMAHardNX_SetAutoIncrement(ch)) return e;
  if (const uint32_t e = move()) return e;
  return Is16Bit(ch) ? HDMAHardNX_SetAddress(ch, u32DspAddr + u32Head) : HDMAERROR_SUCCESS;
}

// Writes the first u32Tail bytes of pbTail as the last word, keeping the rest of it.
uint32_t PutTail(uint32_t ch, const void* pbTail, uint32_t u32Tail) {
  uint32_t u32Last = 0;
  if (u32Tail < 4) {
    if (const uint32_t e = HDMAHardNX_GetLastWord(ch, &u32Last)) return e;
  }
  std::memcpy(&u32Last, pbTail, u32Tail);
  return HDMAHardNX_PutLastWord(ch, u32Last);
}

// Whether the first u32Tail bytes of the last word equal pbTail's.
uint32_t TailDiffers(uint32_t ch, const void* pbTail, uint32_t u32Tail, bool* pblDiffers) {
  uint32_t u32Last = 0;
  if (const uint32_t e = HDMAHardNX_GetLastWord(ch, &u32Last)) return e;
  *pblDiffers = std::memcmp(&u32Last, pbTail, u32Tail) != 0;
  return HDMAERROR_SUCCESS;
}

uint32_t ReadBackAddress(uint32_t ch) {
  uint32_t u32Ignored;
  return HDMAHardNX_GetAddress(ch, &u32Ignored);
}

uint32_t NX_WriteBlock(uint32_t ch, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const auto* pb = static_cast<const uint8_t*>(pBuffer);
  const SBlock b = Split(u32Size);
  if (const uint32_t e = Head(ch, u32DspAddr, b.u32Head,
                              [&] { return HDMAIO_Out(ch, WordElem(ch), kPortFrame, kData, b.u32Head, pb); })) {
    return e;
  }
  if (const uint32_t e = PutTail(ch, pb + b.u32Head, b.u32Tail)) return e;
  if (const uint32_t e = ReadBackAddress(ch)) return e;
  return Finish(ch, HDMAERROR_NX_WRITE_TIMEOUT, HDMAERROR_SUCCESS);
}

uint32_t NX_ReadBlock(uint32_t ch, uint32_t u32DspAddr, void* pBuffer, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  auto* pb = static_cast<uint8_t*>(pBuffer);
  const SBlock b = Split(u32Size);
  if (const uint32_t e = Head(ch, u32DspAddr, b.u32Head,
                              [&] { return HDMAIO_In(ch, WordElem(ch), kPortFrame, kData, b.u32Head, pb); })) {
    return e;
  }
  uint32_t u32Last = 0;
  if (const uint32_t e = HDMAHardNX_GetLastWord(ch, &u32Last)) return e;
  std::memcpy(pb + b.u32Head, &u32Last, b.u32Tail);
  return Finish(ch, HDMAERROR_NX_READ_TIMEOUT, HDMAERROR_SUCCESS);
}

uint32_t NX_CompareBlock(uint32_t ch, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const auto* pb = static_cast<const uint8_t*>(pBuffer);
  const SBlock b = Split(u32Size);
  uint32_t u32Result = HDMAERROR_SUCCESS;
  if (const uint32_t e = Head(ch, u32DspAddr, b.u32Head, [&]() -> uint32_t {
        const uint32_t r = HDMAIO_Cmp(ch, WordElem(ch), kPortFrame, kData, b.u32Head, pb);
        if (r != HDMAERROR_COMPARE) return r;
        u32Result = r;
        return HDMAERROR_SUCCESS;
      })) {
    return e;
  }
  bool blDiffers = false;
  if (const uint32_t e = TailDiffers(ch, pb + b.u32Head, b.u32Tail, &blDiffers)) return e;
  if (blDiffers) u32Result = HDMAERROR_COMPARE;
  return Finish(ch, HDMAERROR_NX_CMP_TIMEOUT, u32Result);
}

// Fill and check: with option 3 the whole words all go through the auto-increment
// register as word pairs; a partial last word is then moved on its own.
SBlock FillSplit(uint32_t ch, uint32_t u32Size) {
  if (!Is16Bit(ch)) return Split(u32Size);
  const uint32_t u32Whole = u32Size & ~3u;
  return {u32Whole, u32Size - u32Whole};
}

uint32_t NX_SetBlock(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Value, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const SBlock b = FillSplit(ch, u32Size);
  if (const uint32_t e = Head(ch, u32DspAddr, b.u32Head,
                              [&] { return HDMAIO_Set(ch, WordElem(ch), kPortFrame, kData, b.u32Head, u32Value); })) {
    return e;
  }
  if (b.u32Tail) {
    if (const uint32_t e = PutTail(ch, &u32Value, b.u32Tail)) return e;
  }
  if (const uint32_t e = ReadBackAddress(ch)) return e;
  return Finish(ch, HDMAERROR_NX_SET_TIMEOUT, HDMAERROR_SUCCESS);
}

uint32_t NX_CheckBlock(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Value, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const SBlock b = FillSplit(ch, u32Size);
  uint32_t u32Result = HDMAERROR_SUCCESS;
  if (const uint32_t e = Head(ch, u32DspAddr, b.u32Head, [&]() -> uint32_t {
        const uint32_t r = HDMAIO_Xor(ch, WordElem(ch), kPortFrame, kData, b.u32Head, u32Value);
        if (r != HDMAERROR_CHECK) return r;
        u32Result = r;
        return HDMAERROR_SUCCESS;
      })) {
    return e;
  }
  if (b.u32Tail) {
    bool blDiffers = false;
    if (const uint32_t e = TailDiffers(ch, &u32Value, b.u32Tail, &blDiffers)) return e;
    if (blDiffers) u32Result = HDMAERROR_CHECK;
  }
  return Finish(ch, HDMAERROR_NX_CHECK_TIMEOUT, u32Result);
}

uint32_t ControlBit(uint32_t ch, uint32_t u32Mask, uint32_t u32Timeout, uint32_t* pu32Set) {
  uint32_t u32Control = 0;
  if (const uint32_t e = HDMAHardNX_GetControl(ch, &u32Control)) return e;
  if (pu32Set) *pu32Set = (u32Control & Ctrl(ch, u32Mask)) ? 1 : 0;
  return Finish(ch, u32Timeout, HDMAERROR_SUCCESS);
}

uint32_t PutControl(uint32_t ch, uint32_t u32Value, uint32_t u32Timeout) {
  if (const uint32_t e = HDMAHardNX_PutControl(ch, Ctrl(ch, u32Value))) return e;
  return Finish(ch, u32Timeout, HDMAERROR_SUCCESS);
}

uint32_t NX_IsHostToCPUInt(uint32_t ch, uint32_t* pu32Pending) {
  return ControlBit(ch, kCtrlDspInt, HDMAERROR_NX_ISINT_TIMEOUT, pu32Pending);
}
uint32_t NX_SetHostToCPUInt(uint32_t ch) { return PutControl(ch, kCtrlRaiseDspInt, HDMAERROR_NX_SETINT_TIMEOUT); }
uint32_t NX_IsCPUToHostInt(uint32_t ch, uint32_t* pu32Pending) {
  return ControlBit(ch, kCtrlHint, HDMAERROR_NX_ISCPUINT_TIMEOUT, pu32Pending);
}
uint32_t NX_ClrCPUToHostInt(uint32_t ch) { return PutControl(ch, kCtrlClearHint, HDMAERROR_NX_CLRINT_TIMEOUT); }

uint32_t NX_IsPCIInt(uint32_t ch, uint32_t* pu32Active) {
  uint16_t w = 0;
  if (const uint32_t e = HDMAHard_PlxGetIntCsr(ch, &w)) return e;
  if (pu32Active) *pu32Active = (w & kPciIntBits) == kPciIntBits ? 1 : 0;
  return HDMAERROR_SUCCESS;
}
uint32_t NX_ClrPCIInt(uint32_t ch) { return HDMAHard_PlxAckInt(ch, kPciIntAck, kPciIntBits); }
uint32_t NX_CtrlPCIInt(uint32_t ch, uint32_t u32On) { return HDMAHard_PlxPutIntCsr(ch, u32On == 1 ? kPciIntOn : 0); }

uint32_t NX_GetBoardNumber(uint32_t, uint32_t* pu32Number) {
  if (pu32Number) *pu32Number = 0;
  return HDMAERROR_SUCCESS;
}

uint32_t NX_FastCPUMode(uint32_t ch) { return HDMAHard_PlxSetFastBus(ch); }
uint32_t NX_SlowCPUMode(uint32_t ch) { return HDMAHard_PlxSetSlowBus(ch); }

// The DM6424 starts through its boot ROM: the boot address, DSPINT, then boot complete.
uint32_t NX_StartCPU(uint32_t ch) {
  if (!Is16Bit(ch)) return NX_SetHostToCPUInt(ch);
  if (const uint32_t e = HDMAHardNX_WriteWord(ch, kBootAddressReg, kDM6424L2)) return e;
  if (const uint32_t e = NX_SetHostToCPUInt(ch)) return e;
  if (const uint32_t e = HDMAHardNX_WriteWord(ch, kBootCompleteReg, 1)) return e;
  return HDMAHardNX_CheckCpuTimeout(ch, HDMAERROR_NX_CLRINT_TIMEOUT);
}

}  // namespace

void HDMANX_InstallOps(SHDMAOps* pOps) {
  *pOps = SHDMAOps{NX_WriteBlock,     NX_ReadBlock,      NX_CompareBlock,    NX_SetBlock,   NX_CheckBlock,
                   HDMANX_ResetCpu,   NX_IsHostToCPUInt, NX_SetHostToCPUInt, NX_IsPCIInt,   NX_ClrPCIInt,
                   NX_CtrlPCIInt,     NX_IsCPUToHostInt, NX_ClrCPUToHostInt, NX_CtrlPCIInt, NX_GetBoardNumber,
                   NX_FastCPUMode,    NX_SlowCPUMode,    NX_StartCPU,        HDMA_GetOption};
}
