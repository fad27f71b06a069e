// The MJ family: QuillMW, QuillMK and QuillMR (DeviceType 4, 5, 6), a C6412 on the PCI bus
// through its own PCI port. Frame 0 holds the port's status, control and page registers,
// frame 1 is the 4 MB window into the DSP memory of the selected page, frame 2 the DSP's
// peripheral registers.
#include <algorithm>

#include "HDMAInternal.h"

namespace {

constexpr uint32_t kIoFrame = 0;
constexpr uint32_t kWindowFrame = 1;
constexpr uint32_t kRegisterFrame = 2;
constexpr uint32_t kStatus = 0;
constexpr uint32_t kControl = 4;
constexpr uint32_t kPage = 8;
constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kPageShift = 22;
constexpr uint64_t kAddressSpaceEnd = uint64_t(1) << 32;

constexpr uint32_t kStatusIntActive = 0x1;
constexpr uint32_t kStatusAck = 1;
constexpr uint32_t kStatusAckMasked = 5;
constexpr uint32_t kControlHostBootReady = 0x4;
constexpr uint32_t kControlReset = 1;
constexpr uint32_t kControlDspInt = 2;

constexpr uint32_t kInterruptReg = 0x400000;
constexpr uint32_t kDspStatus = 0x400008;
constexpr uint32_t kEepromAddress = 0x420000;
constexpr uint32_t kEepromData = 0x420004;
constexpr uint32_t kEepromControl = 0x420008;
constexpr uint32_t kInterruptClear = 16;
constexpr uint32_t kInterruptClearRequest = 24;
constexpr uint32_t kConfigDone = 0x20;
constexpr uint32_t kDspStatusDspInt = 0x8;
constexpr uint32_t kDspStatusEepromReady = 0x200;
constexpr uint32_t kEepromRead = 2;
constexpr uint32_t kEepromReady = 0x4;
constexpr uint32_t kEepromPolls = 9999;
constexpr uint32_t kEepromSerialLow = 254;
constexpr uint32_t kEepromSerialHigh = 255;

uint32_t PutIo(uint32_t ch, uint32_t u32Offset, uint32_t u32Value) {
  return HDMAIO_Out(ch, 4, kIoFrame, u32Offset, 4, &u32Value);
}
uint32_t GetIo(uint32_t ch, uint32_t u32Offset, uint32_t* pu32Value) {
  return HDMAIO_In(ch, 4, kIoFrame, u32Offset, 4, pu32Value);
}
uint32_t PutReg(uint32_t ch, uint32_t u32Offset, uint32_t u32Value) {
  return HDMAIO_Out(ch, 4, kRegisterFrame, u32Offset, 4, &u32Value);
}
uint32_t GetReg(uint32_t ch, uint32_t u32Offset, uint32_t* pu32Value) {
  return HDMAIO_In(ch, 4, kRegisterFrame, u32Offset, 4, pu32Value);
}

// A block of DSP memory through the window, in pieces that each stay inside one 4 MB
// page, with one page-register write per piece. piece (window offset, bytes done, size).
// The ends are 64-bit: a block that would run past the top of the DSP's address space is
// refused with the operation's argument code, before any register is written.
template <class Piece>
uint32_t Paged(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Size, uint32_t u32ArgsError, Piece piece) {
  const uint64_t u64End = uint64_t(u32DspAddr) + u32Size;
  if (u64End > kAddressSpaceEnd) return u32ArgsError;
  uint64_t u64Addr = u32DspAddr;
  uint32_t u32Done = 0;
  while (u64Addr < u64End) {
    const uint32_t u32Offset = uint32_t(u64Addr) & (kWindowSize - 1);
    const uint32_t u32Piece = uint32_t(std::min<uint64_t>(kWindowSize - u32Offset, u64End - u64Addr));
    if (const uint32_t e = PutIo(ch, kPage, uint32_t(u64Addr >> kPageShift))) return e;
    if (const uint32_t e = piece(u32Offset, u32Done, u32Piece)) return e;
    u64Addr += u32Piece;
    u32Done += u32Piece;
  }
  return HDMAERROR_SUCCESS;
}

uint32_t MJ_WriteBlock(uint32_t ch, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  const auto* pb = static_cast<const uint8_t*>(pBuffer);
  return Paged(ch, u32DspAddr, u32Size, HDMAERROR_OUT_ARGS, [&](uint32_t off, uint32_t done, uint32_t n) {
    return HDMAIO_Out(ch, 4, kWindowFrame, off, n, pb + done);
  });
}

uint32_t MJ_ReadBlock(uint32_t ch, uint32_t u32DspAddr, void* pBuffer, uint32_t u32Size) {
  auto* pb = static_cast<uint8_t*>(pBuffer);
  return Paged(ch, u32DspAddr, u32Size, HDMAERROR_IN_ARGS, [&](uint32_t off, uint32_t done, uint32_t n) {
    return HDMAIO_In(ch, 4, kWindowFrame, off, n, pb + done);
  });
}

uint32_t MJ_CompareBlock(uint32_t ch, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  const auto* pb = static_cast<const uint8_t*>(pBuffer);
  return Paged(ch, u32DspAddr, u32Size, HDMAERROR_CMP_ARGS, [&](uint32_t off, uint32_t done, uint32_t n) {
    return HDMAIO_Cmp(ch, 4, kWindowFrame, off, n, pb + done);
  });
}

uint32_t MJ_SetBlock(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Value, uint32_t u32Size) {
  return Paged(ch, u32DspAddr, u32Size, HDMAERROR_SET_ARGS,
               [&](uint32_t off, uint32_t, uint32_t n) { return HDMAIO_Set(ch, 4, kWindowFrame, off, n, u32Value); });
}

uint32_t MJ_CheckBlock(uint32_t ch, uint32_t u32DspAddr, uint32_t u32Value, uint32_t u32Size) {
  return Paged(ch, u32DspAddr, u32Size, HDMAERROR_XOR_ARGS,
               [&](uint32_t off, uint32_t, uint32_t n) { return HDMAIO_Xor(ch, 4, kWindowFrame, off, n, u32Value); });
}

// The DSP resets only in host boot mode, where it shows ready for it.
uint32_t MJ_ResetCPU(uint32_t ch, uint32_t) {
  uint32_t u32Control = 0;
  if (const uint32_t e = GetIo(ch, kControl, &u32Control)) return e;
  if (!(u32Control & kControlHostBootReady)) return HDMAERROR_MJ_NOT_READY;
  // Writes the whole register, not a merge with the value just read.
  if (const uint32_t e = PutIo(ch, kControl, kControlReset)) return e;
  BusyWaitMs(10);
  return HDMAERROR_SUCCESS;
}

uint32_t MJ_IsHostToCPUInt(uint32_t ch, uint32_t* pu32Pending) {
  uint32_t u32Status = 0;
  if (const uint32_t e = GetReg(ch, kDspStatus, &u32Status)) return e;
  if (pu32Pending) *pu32Pending = (u32Status & kDspStatusDspInt) ? 1 : 0;
  return HDMAERROR_SUCCESS;
}

// Also serves as the StartCPU operation of this family.
uint32_t MJ_SetHostToCPUInt(uint32_t ch) { return PutIo(ch, kControl, kControlDspInt); }

uint32_t MJ_IsPCIInt(uint32_t ch, uint32_t* pu32Active) {
  uint32_t u32Status = 0;
  if (const uint32_t e = GetIo(ch, kStatus, &u32Status)) return e;
  if (pu32Active) *pu32Active = (u32Status & kStatusIntActive) ? 1 : 0;
  return HDMAERROR_SUCCESS;
}

uint32_t MJ_ClrPCIInt(uint32_t ch) {
  // The DSP's interrupt register is written before the port's status; if this write fails, the
  // status is left unacknowledged.
  if (const uint32_t e = PutReg(ch, kInterruptReg, kInterruptClearRequest)) return e;
  return PutIo(ch, kStatus, kStatusAck);
}

uint32_t MJ_CtrlPCIInt(uint32_t ch, uint32_t u32On) {
  // Any value but 1 switches off. The value 5 includes the acknowledge bit, so masking also
  // acknowledges.
  if (u32On != 1) return PutIo(ch, kStatus, kStatusAckMasked);
  if (const uint32_t e = PutReg(ch, kInterruptReg, kInterruptClear)) return e;
  return PutIo(ch, kStatus, kStatusAck);
}

// Polls the three ready bits of the EEPROM interface at most kEepromPolls times.
uint32_t WaitEepromSetup(uint32_t ch, bool* pblReady) {
  *pblReady = false;
  // All three bits must show in the same pass. There is no delay between passes, so the limit
  // counts register reads, up to 3 * 9999, and not time.
  for (uint32_t i = 0; i < kEepromPolls && !*pblReady; ++i) {
    uint32_t u32Int = 0, u32Status = 0, u32Control = 0;
    if (const uint32_t e = GetReg(ch, kInterruptReg, &u32Int)) return e;
    if (const uint32_t e = GetReg(ch, kDspStatus, &u32Status)) return e;
    if (const uint32_t e = GetReg(ch, kEepromControl, &u32Control)) return e;
    *pblReady = (u32Int & kConfigDone) && (u32Status & kDspStatusEepromReady) && (u32Control & kEepromReady);
  }
  // Running out of polls is also a success here; the caller must look at *pblReady to tell a
  // time-out from an access error.
  return HDMAERROR_SUCCESS;
}

// The order matters: the address, then the read command, then the data register once the ready bit
// shows. Fetching the data earlier could return a word that is not the one asked for.
uint32_t ReadEepromWord(uint32_t ch, uint32_t u32WordAddr, uint32_t* pu32Word) {
  if (const uint32_t e = PutReg(ch, kEepromAddress, u32WordAddr)) return e;
  if (const uint32_t e = PutReg(ch, kEepromControl, kEepromRead)) return e;
  bool blReady = false;
  for (uint32_t i = 0; i < kEepromPolls && !blReady; ++i) {
    uint32_t u32Control = 0;
    if (const uint32_t e = GetReg(ch, kEepromControl, &u32Control)) return e;
    blReady = (u32Control & kEepromReady) != 0;
  }
  if (!blReady) {
    LogPrintf("ERROR>'HDMAHardMJ_GetBoardNumber'. Check CtrlOperation READY timeout error.");
    return HDMAERROR_MJ_EEPROM_TIMEOUT;
  }
  return GetReg(ch, kEepromData, pu32Word);
}

// The serial number from words 254 (low half) and 255 (high half) of the DSP's EEPROM.
uint32_t MJ_GetBoardNumber(uint32_t ch, uint32_t* pu32Number) {
  // Zeroed first, so that every failure below leaves 0 and not a stale number.
  if (pu32Number) *pu32Number = 0;
  if (const uint32_t e = PutReg(ch, kEepromAddress, 0)) return e;
  if (const uint32_t e = PutReg(ch, kEepromControl, 0)) return e;
  bool blReady = false;
  if (const uint32_t e = WaitEepromSetup(ch, &blReady)) return e;
  if (!blReady) {
    LogPrintf("ERROR>'HDMAHardMJ_GetBoardNumber'. Setup FLASH timeout error.");
    return HDMAERROR_MJ_EEPROM_TIMEOUT;
  }
  uint32_t u32Low = 0, u32High = 0;
  if (const uint32_t e = ReadEepromWord(ch, kEepromSerialLow, &u32Low)) return e;
  if (const uint32_t e = ReadEepromWord(ch, kEepromSerialHigh, &u32High)) return e;
  // Each word supplies its low 16 bits: 0x1234 and 0x5678 give 0x56781234. The mask keeps upper
  // bits of the low word out of the high half, and the shift drops those of the high word.
  if (pu32Number) *pu32Number = (u32Low & 0xFFFF) | u32High << 16;
  return HDMAERROR_SUCCESS;
}

// Answers success so that callers can switch bus speed on any family without a special case for
// this one.
uint32_t MJ_NoBusTiming(uint32_t) { return HDMAERROR_SUCCESS; }

}  // namespace

// Slots are filled by position, so the order must follow SHDMAOps. The CPU-to-host slots repeat
// the PCI interrupt functions, as this family handles both as one interrupt.
void HDMAMJ_InstallOps(SHDMAOps* pOps) {
  *pOps = SHDMAOps{MJ_WriteBlock,     MJ_ReadBlock,      MJ_CompareBlock,    MJ_SetBlock,   MJ_CheckBlock,
                   MJ_ResetCPU,       MJ_IsHostToCPUInt, MJ_SetHostToCPUInt, MJ_IsPCIInt,   MJ_ClrPCIInt,
                   MJ_CtrlPCIInt,     MJ_IsPCIInt,       MJ_ClrPCIInt,       MJ_CtrlPCIInt, MJ_GetBoardNumber,
                   MJ_NoBusTiming,    MJ_NoBusTiming,    MJ_SetHostToCPUInt, HDMA_GetOption};
}
