// The QuillNX access port (frame 1): a command byte selects the register that the data
// register reaches; the status byte tells a DSP that did not answer in time. With option
// 3 (the DM6424's 16-bit port) 32-bit values move as word pairs and the control register
// is written with one 16-bit access.
#include "HDMAInternal.h"

namespace {

constexpr uint32_t kPlxFrame = 0;
constexpr uint32_t kPortFrame = 1;
constexpr uint32_t kData = 0;
constexpr uint32_t kCommand = 1;
constexpr uint32_t kStatus = 3;
constexpr uint32_t kBoardControl = 16;
constexpr uint32_t kPlxResetCtrl = 0x51;
constexpr uint8_t kCmdControl = 16;
constexpr uint8_t kCmdAddress = 20;
constexpr uint8_t kCmdDataIncrement = 24;
constexpr uint8_t kCmdData = 28;
constexpr uint8_t kCmdReset = 128;
constexpr uint8_t kStatusTimeout = 0x01;
constexpr uint32_t kPrimeControl = 17;
constexpr uint32_t kPrimeDelay = 500;
// The same flag bit is read as kFlagLongWait in the NX reset code. With option 1 it sets bit 4 of
// the board control word below; with options 2 and 3 it asks the caller's side for a longer wait.
constexpr uint32_t kFlagControlBit4 = 0x80000000u;

uint32_t Option(uint32_t ch) { return g_pHDMAGlobal->Channels[ch].u32Option; }
bool Is16Bit(uint32_t ch) { return Option(ch) == 3; }
// The element a 32-bit value moves as through the data register.
uint32_t WordElem(uint32_t ch) { return Is16Bit(ch) ? 3 : 4; }

uint32_t Command(uint32_t ch, uint8_t b) { return HDMAIO_Out(ch, 1, kPortFrame, kCommand, 1, &b); }
uint32_t PutData(uint32_t ch, uint32_t u32ElemSize, uint32_t u32Value) {
  return HDMAIO_Out(ch, u32ElemSize, kPortFrame, kData, 4, &u32Value);
}
uint32_t GetData(uint32_t ch, uint32_t u32ElemSize, uint32_t* pu32Value) {
  return HDMAIO_In(ch, u32ElemSize, kPortFrame, kData, 4, pu32Value);
}

}  // namespace

// Leaves the port on the address register, so a data access must be preceded by a data command;
// otherwise it would overwrite or read back the address.
uint32_t HDMAHardNX_SetAddress(uint32_t u32Channel, uint32_t u32DspAddr) {
  if (const uint32_t e = Command(u32Channel, kCmdAddress)) return e;
  return PutData(u32Channel, WordElem(u32Channel), u32DspAddr);
}

uint32_t HDMAHardNX_GetAddress(uint32_t u32Channel, uint32_t* pu32DspAddr) {
  if (const uint32_t e = Command(u32Channel, kCmdAddress)) return e;
  return GetData(u32Channel, WordElem(u32Channel), pu32DspAddr);
}

// With option 3 just the low 16 bits go out, in a single access: 0x10001 would arrive as 0x0001.
// The upper half of the value is dropped.
uint32_t HDMAHardNX_PutControl(uint32_t u32Channel, uint32_t u32Value) {
  if (const uint32_t e = Command(u32Channel, kCmdControl)) return e;
  if (!Is16Bit(u32Channel)) return PutData(u32Channel, 4, u32Value);
  const uint16_t w = uint16_t(u32Value);
  return HDMAIO_Out(u32Channel, 2, kPortFrame, kData, 2, &w);
}

// The result is cleared first, so a caller sees 0 and not stale data when the command write fails.
// Unlike the control write, the read moves a full 32-bit value with option 3 too.
uint32_t HDMAHardNX_GetControl(uint32_t u32Channel, uint32_t* pu32Value) {
  *pu32Value = 0;
  if (const uint32_t e = Command(u32Channel, kCmdControl)) return e;
  return GetData(u32Channel, WordElem(u32Channel), pu32Value);
}

// Sends no address: the word goes where the port's address register already points, so the address
// must have been set earlier.
uint32_t HDMAHardNX_PutLastWord(uint32_t u32Channel, uint32_t u32Value) {
  if (const uint32_t e = Command(u32Channel, kCmdData)) return e;
  return PutData(u32Channel, WordElem(u32Channel), u32Value);
}

uint32_t HDMAHardNX_GetLastWord(uint32_t u32Channel, uint32_t* pu32Value) {
  if (const uint32_t e = Command(u32Channel, kCmdData)) return e;
  return GetData(u32Channel, WordElem(u32Channel), pu32Value);
}

// Moves no data itself. The selection lasts until the next command byte, so another helper called
// before the data transfer, even the delay, would replace it.
uint32_t HDMAHardNX_SetAutoIncrement(uint32_t u32Channel) { return Command(u32Channel, kCmdDataIncrement); }

// With u32Code 0 the status register is still read, and an access error is still returned, but the
// timeout bit is ignored.
uint32_t HDMAHardNX_CheckCpuTimeout(uint32_t u32Channel, uint32_t u32Code) {
  uint8_t bStatus = 0;
  if (const uint32_t e = HDMAIO_In(u32Channel, 1, kPortFrame, kStatus, 1, &bStatus)) return e;
  if (!u32Code || !(bStatus & kStatusTimeout)) return HDMAERROR_SUCCESS;
  LogPrintf("CPU timeout");
  return u32Code;
}

// The count is a number of command writes, not milliseconds. Afterwards the address register is
// selected, so a data command must follow before data is moved.
uint32_t HDMAHardNX_Delay(uint32_t u32Channel, uint32_t u32Count) {
  for (uint32_t i = 0; i < u32Count; ++i) {
    if (const uint32_t e = Command(u32Channel, kCmdAddress)) return e;
  }
  return HDMAERROR_SUCCESS;
}

uint32_t HDMAHardNX_WriteWord(uint32_t u32Channel, uint32_t u32DspAddr, uint32_t u32Value) {
  if (const uint32_t e = HDMAHardNX_SetAddress(u32Channel, u32DspAddr)) return e;
  if (const uint32_t e = Command(u32Channel, kCmdData)) return e;
  return PutData(u32Channel, 3, u32Value);
}

// u32NoPrime matters with option 3 alone. When it is 0 the control register is overwritten with 17
// and 500 command writes pass before the data is fetched.
uint32_t HDMAHardNX_ReadWord(uint32_t u32Channel, uint32_t u32DspAddr, uint32_t* pu32Value, uint32_t u32NoPrime) {
  if (const uint32_t e = HDMAHardNX_SetAddress(u32Channel, u32DspAddr)) return e;
  if (Is16Bit(u32Channel) && !u32NoPrime) {
    if (const uint32_t e = HDMAHardNX_PutControl(u32Channel, kPrimeControl)) return e;
    if (const uint32_t e = HDMAHardNX_Delay(u32Channel, kPrimeDelay)) return e;
  }
  // Must come after the priming, which leaves the port on the address register.
  if (const uint32_t e = Command(u32Channel, kCmdDataIncrement)) return e;
  return GetData(u32Channel, 3, pu32Value);
}

// The option is checked before anything is written, so that a channel opened with an
// option the family does not know leaves its board untouched.
uint32_t HDMAHardNX_HardReset(uint32_t u32Channel, uint32_t u32Flags) {
  // Must come first, because the next line uses the channel number as an array index.
  if (const uint32_t e = HDMA_CheckChannel(u32Channel)) return e;
  const uint32_t u32Option = Option(u32Channel);
  if (u32Option < 1 || u32Option > 3) return HDMAERROR_NX_OPTION;
  if (const uint32_t e = Command(u32Channel, kCmdReset)) return e;
  dwSleepMs(10);
  if (const uint32_t e = Command(u32Channel, kCmdControl)) return e;
  const uint8_t bReset = 3;
  if (const uint32_t e = HDMAIO_Out(u32Channel, 1, kPlxFrame, kPlxResetCtrl, 1, &bReset)) return e;
  dwSleepMs(10);
  // 0xFFE7 has bits 3 and 4 clear. With the flag it becomes 0xFFF7, so bit 3 stays clear either
  // way. Options 2 and 3 write 0 and ignore the flag.
  const uint16_t wControl = u32Option == 1 ? uint16_t(0xFFE7 | ((u32Flags & kFlagControlBit4) ? 0x10 : 0)) : 0;
  if (const uint32_t e = HDMAIO_Out(u32Channel, 2, kPortFrame, kBoardControl, 2, &wControl)) return e;
  // With the two 10 ms sleeps above, a successful reset sleeps at least 520 ms, which counts for
  // callers that repeat it.
  dwSleepMs(500);
  return HDMAERROR_SUCCESS;
}
