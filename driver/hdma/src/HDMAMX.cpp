// The MX family: a C6713 reached through its 16-bit host port interface behind the PLX
// bridge, through I/O ports (DeviceType 1, 9) or memory (7, 10). Frame 0 is the bridge,
// frame 1 the host port.
#include <cstring>

#include "HDMAInternal.h"

namespace {

// Moves blocks and control values through a few host port registers. A block operation loads the
// address once, streams the head through the incrementing register and finishes on the fixed one;
// the writing operations then read the address back. Interrupts between host and DSP are bits of
// the control register, whereas PCI interrupts, the board number and bus speed go through the
// bridge helpers. The address register is shared state, so block operations on one channel must
// not overlap. MX_ResetCpu sets the little-endian mode that the later control writes preserve.
constexpr uint32_t kPlxFrame = 0;
constexpr uint32_t kHpiFrame = 1;
constexpr uint32_t kEepromCtrl = 0x53;
constexpr uint32_t kResetCtrl = 0x51;
constexpr uint32_t kHpic = 0;
constexpr uint32_t kHpia = 4;
constexpr uint32_t kHpidInc = 8;
constexpr uint32_t kHpidFixed = 12;
constexpr uint32_t kControlWord = 16;
// The same bit in both 16-bit halves, as in the two masks below.
constexpr uint32_t kHpicLittleEndian = 0x10001;
constexpr uint32_t kHpicDspInt = 0x20002;
constexpr uint32_t kHpicHint = 0x40004;
// This value and kHpicClearHint both contain 0x10001, so raising or clearing an interrupt keeps
// little-endian mode on.
constexpr uint32_t kHpicRaiseDspInt = 0x10003;
constexpr uint32_t kHpicClearHint = 0x50005;
constexpr uint32_t kEepromSerial = 254;
constexpr uint32_t kFastModeAddr = 0xB0020000;
constexpr uint32_t kFastModeValue = 0x000C000C;

// Indexes the block unchecked: the caller must have validated the channel and the global pointer.
uint32_t DeviceType(uint32_t ch) { return g_pHDMAGlobal->Channels[ch].Board.u32DeviceType; }
bool IsLint1Type(uint32_t ch) {
  const uint32_t t = DeviceType(ch);
  return t == HDMA_DEVICE_MX_PORT || t == HDMA_DEVICE_MX_MEMORY;
}

uint32_t PutHpi(uint32_t ch, uint32_t u32Offset, uint32_t u32Value) {
  return HDMAIO_Out(ch, 4, kHpiFrame, u32Offset, 4, &u32Value);
}
uint32_t GetHpi(uint32_t ch, uint32_t u32Offset, uint32_t* pu32Value) {
  return HDMAIO_In(ch, 4, kHpiFrame, u32Offset, 4, pu32Value);
}
uint32_t PutPlxByte(uint32_t ch, uint32_t u32Offset, uint8_t b) { return HDMAIO_Out(ch, 1, kPlxFrame, u32Offset, 1, &b); }
// The value does not matter, just the access: on PCI a read is not completed ahead of the posted
// writes before it, so the data has left the bridge when this returns.
uint32_t ReadBackHpia(uint32_t ch) {
  uint32_t u32Ignored;
  return GetHpi(ch, kHpia, &u32Ignored);
}

// A block through the host port: HPIA once, all but the last word through the
// auto-incrementing data register, the last word through the fixed one. A last word
// that the block only partly covers is read, merged and written back, so that DSP
// memory past the block keeps its contents; size 0 moves nothing.
struct SBlock {
  uint32_t u32Head;  // bytes through the auto-increment register
  uint32_t u32Tail;  // bytes of the last word that the block covers (1..4)
};
// Size 10 rounds to 12 and gives head 8, tail 2; size 8 gives head 4, tail 4. Size 0 would wrap
// the head to 0xFFFFFFFC, which is why each caller returns early for it.
SBlock Split(uint32_t u32Size) {
  const uint32_t n = HDMA_Round4(u32Size);
  return {n - 4, u32Size - (n - 4)};
}

uint32_t MX_WriteBlock(uint32_t ch, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const auto* pb = static_cast<const uint8_t*>(pBuffer);
  const SBlock b = Split(u32Size);
  if (const uint32_t e = PutHpi(ch, kHpia, u32DspAddr)) return e;
  if (b.u32Head) {
    if (const uint32_t e = HDMAIO_Out(ch, 4, kHpiFrame, kHpidInc, b.u32Head, pb)) return e;
  }
  uint32_t u32Last = 0;
  if (b.u32Tail < 4) {
    // The fixed register leaves the address where it is, so the write below lands on the word read
    // here.
    if (const uint32_t e = GetHpi(ch, kHpidFixed, &u32Last)) return e;
  }
  // Replaces the lowest bytes: with tail 2, bytes 11 22 over 0xAABBCCDD give 0xAABB2211.
  std::memcpy(&u32Last, pb + b.u32Head, b.u32Tail);
  if (const uint32_t e = PutHpi(ch, kHpidFixed, u32Last)) return e;
  return ReadBackHpia(ch);
}

uint32_t MX_ReadBlock(uint32_t ch, uint32_t u32DspAddr, void* pBuffer, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  auto* pb = static_cast<uint8_t*>(pBuffer);
  const SBlock b = Split(u32Size);
  if (const uint32_t e = PutHpi(ch, kHpia, u32DspAddr)) return e;
  if (b.u32Head) {
    if (const uint32_t e = HDMAIO_In(ch, 4, kHpiFrame, kHpidInc, b.u32Head, pb)) return e;
  }
  // Asks for the tail's 1 to 4 bytes and not a full word, so the request ends where the caller's
  // buffer ends.
  return HDMAIO_In(ch, 4, kHpiFrame, kHpidFixed, b.u32Tail, pb + b.u32Head);
}

uint32_t MX_CompareBlock(uint32_t ch, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const auto* pb = static_cast<const uint8_t*>(pBuffer);
  const SBlock b = Split(u32Size);
  if (const uint32_t e = PutHpi(ch, kHpia, u32DspAddr)) return e;
  if (b.u32Head) {
    // A mismatch in the head returns here, before the last word is looked at.
    if (const uint32_t e = HDMAIO_Cmp(ch, 4, kHpiFrame, kHpidInc, b.u32Head, pb)) return e;
  }
  return HDMAIO_Cmp(ch, 4, kHpiFrame, kHpidFixed, b.u32Tail, pb + b.u32Head);
}

uint32_t MX_SetBlock(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Value, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const SBlock b = Split(u32Size);
  if (const uint32_t e = PutHpi(ch, kHpia, u32DspAddr)) return e;
  if (b.u32Head) {
    if (const uint32_t e = HDMAIO_Set(ch, 4, kHpiFrame, kHpidInc, b.u32Head, u32Value)) return e;
  }
  uint32_t u32Last = u32Value;
  if (b.u32Tail < 4) {
    if (const uint32_t e = GetHpi(ch, kHpidFixed, &u32Last)) return e;
    // Value 0x11223344 with tail 1 turns 0xAABBCCDD into 0xAABBCC44.
    std::memcpy(&u32Last, &u32Value, b.u32Tail);
  }
  if (const uint32_t e = PutHpi(ch, kHpidFixed, u32Last)) return e;
  return ReadBackHpia(ch);
}

uint32_t MX_CheckBlock(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Value, uint32_t u32Size) {
  if (!u32Size) return HDMAERROR_SUCCESS;
  const SBlock b = Split(u32Size);
  if (const uint32_t e = PutHpi(ch, kHpia, u32DspAddr)) return e;
  if (b.u32Head) {
    if (const uint32_t e = HDMAIO_Xor(ch, 4, kHpiFrame, kHpidInc, b.u32Head, u32Value)) return e;
  }
  return HDMAIO_Xor(ch, 4, kHpiFrame, kHpidFixed, b.u32Tail, u32Value);
}

uint32_t MX_ResetCpu(uint32_t ch, uint32_t u32Flags) {
  // The bridge is reset first and checked after a pause, since all later steps reach the DSP
  // through it.
  if (const uint32_t e = HDMAHard_PlxSoftReset(ch, 1)) return e;
  BusyWaitMs(10);
  if (const uint32_t e = HDMAHard_CheckPlxChip(ch)) return e;
  if (const uint32_t e = PutPlxByte(ch, kEepromCtrl, 0)) return e;
  if (const uint32_t e = PutPlxByte(ch, kResetCtrl, 3)) return e;
  BusyWaitMs(10);
  // The base value has bits 3 and 4 clear; the top flag bit sets bit 4 again, giving 0xFFF7
  // instead of 0xFFE7.
  const uint16_t wControl = uint16_t(0xFFE7 | ((u32Flags & 0x80000000u) ? 0x10 : 0));
  if (const uint32_t e = HDMAIO_Out(ch, 2, kHpiFrame, kControlWord, 2, &wControl)) return e;
  BusyWaitMs(10);
  if (const uint32_t e = PutHpi(ch, kHpic, kHpicLittleEndian)) return e;
  uint32_t u32Hpic = 0;
  if (const uint32_t e = GetHpi(ch, kHpic, &u32Hpic)) return e;
  // Both halves must read back set; one alone counts as a failed reset.
  if ((u32Hpic & kHpicLittleEndian) == kHpicLittleEndian) return HDMAERROR_SUCCESS;
  LogPrintf("MX_ResetCpu>[Ch:%d] Can't set Little Endian mode", ch);
  return HDMAERROR_RESET;
}

uint32_t HpicBit(uint32_t ch, uint32_t u32Mask, uint32_t* pu32Set) {
  uint32_t u32Hpic = 0;
  if (const uint32_t e = GetHpi(ch, kHpic, &u32Hpic)) return e;
  // The masks cover both halves, and a bit set in either one counts as pending.
  if (pu32Set) *pu32Set = (u32Hpic & u32Mask) ? 1 : 0;
  return HDMAERROR_SUCCESS;
}

uint32_t MX_IsHostToCPUInt(uint32_t ch, uint32_t* pu32Pending) { return HpicBit(ch, kHpicDspInt, pu32Pending); }
uint32_t MX_SetHostToCPUInt(uint32_t ch) { return PutHpi(ch, kHpic, kHpicRaiseDspInt); }
uint32_t MX_IsCPUToHostInt(uint32_t ch, uint32_t* pu32Pending) { return HpicBit(ch, kHpicHint, pu32Pending); }
uint32_t MX_ClrCPUToHostInt(uint32_t ch) { return PutHpi(ch, kHpic, kHpicClearHint); }

// The bits that show the interrupt active: LINT1 and the PCI enable, or LINT2 alone.
uint16_t InterruptBits(uint32_t ch) { return IsLint1Type(ch) ? 0x44 : 0x20; }

uint32_t MX_IsPCIInt(uint32_t ch, uint32_t* pu32Active) {
  uint16_t w = 0;
  if (const uint32_t e = HDMAHard_PlxGetIntCsr(ch, &w)) return e;
  const uint16_t wBits = InterruptBits(ch);
  // All bits are required: for a LINT1 type, 0x40 without 0x04 is not active.
  if (pu32Active) *pu32Active = (w & wBits) == wBits ? 1 : 0;
  return HDMAERROR_SUCCESS;
}

uint32_t MX_ClrPCIInt(uint32_t ch) {
  uint16_t wAck = 0xC00;
  if (!IsLint1Type(ch)) {
    uint16_t w = 0;
    // Builds the acknowledge from the current register, so other settings survive: 0xE78 becomes
    // 0xE58. If the read fails, the fixed 0xE58 is used and the error is not returned.
    wAck = HDMAHard_PlxGetIntCsr(ch, &w) ? 0xE58 : uint16_t((w & ~0xA4) | 0xC00);
  }
  return HDMAHard_PlxAckInt(ch, wAck, InterruptBits(ch));
}

uint32_t MX_CtrlPCIInt(uint32_t ch, uint32_t u32On) {
  if (IsLint1Type(ch)) return HDMAHard_PlxPutIntCsr(ch, u32On == 1 ? 0x41 : 0);
  // On and off differ in bits 0x48; any value but 1 means off.
  return HDMAHard_PlxPutIntCsr(ch, u32On == 1 ? 0xE58 : 0xE10);
}

uint32_t MX_GetBoardNumber(uint32_t ch, uint32_t* pu32Number) {
  if (pu32Number) *pu32Number = 0;
  if (const uint32_t e = HDMAHard_CheckPlxChip(ch)) return e;
  return HDMAHard_PlxEepromReadDword(ch, kEepromSerial, pu32Number);
}

uint32_t MX_FastCPUMode(uint32_t ch) {
  // The DSP's register is set before the bridge changes speed, and a failure here leaves the
  // bridge as it was.
  if (const uint32_t e = PutHpi(ch, kHpia, kFastModeAddr)) return e;
  if (const uint32_t e = PutHpi(ch, kHpidFixed, kFastModeValue)) return e;
  if (const uint32_t e = ReadBackHpia(ch)) return e;
  return HDMAHard_PlxSetFastBus(ch);
}

uint32_t MX_SlowCPUMode(uint32_t ch) { return HDMAHard_PlxSetSlowBus(ch); }

}  // namespace

// The CPU-to-host slots have their own test and clear, but enabling shares MX_CtrlPCIInt. StartCPU
// is the host-to-CPU interrupt.
void HDMAMX_InstallOps(SHDMAOps* pOps) {
  *pOps = SHDMAOps{MX_WriteBlock,      MX_ReadBlock,      MX_CompareBlock,    MX_SetBlock,    MX_CheckBlock,
                   MX_ResetCpu,        MX_IsHostToCPUInt, MX_SetHostToCPUInt, MX_IsPCIInt,    MX_ClrPCIInt,
                   MX_CtrlPCIInt,      MX_IsCPUToHostInt, MX_ClrCPUToHostInt, MX_CtrlPCIInt,  MX_GetBoardNumber,
                   MX_FastCPUMode,     MX_SlowCPUMode,    MX_SetHostToCPUInt, HDMA_GetOption};
}
