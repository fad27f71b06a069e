// The PLX bridge routines that every bridged family shares: chip check, serial EEPROM,
// software reset, local-bus timing and the interrupt control/status register. All
// accesses go to frame 0.
#include <initializer_list>

#include "HDMAInternal.h"

namespace {

constexpr uint32_t kPlxFrame = 0;
constexpr uint32_t kChipIdReg = 0x00;
constexpr uint32_t kBusDesc0 = 0x28;
constexpr uint32_t kBusDesc1 = 0x2C;
constexpr uint32_t kIntCsr = 0x4C;
constexpr uint32_t kResetCtrl = 0x51;
constexpr uint32_t kEepromCtrl = 0x53;
constexpr uint32_t kChipId = 0x0FFFFFE1;
constexpr uint32_t kSlowBus = 0x4052A942;
constexpr uint32_t kFastBus = 0x40408042;
// This bit shares its register with the EEPROM lines. The EEPROM routines write it as 0, so using
// them while the reset is held would release it.
constexpr uint8_t kSoftReset = 0x40;
constexpr uint8_t kEeSelect = 0x02;
constexpr uint8_t kEeClock = 0x01;
constexpr uint8_t kEeDataOut = 0x08;
constexpr uint32_t kReadCommand = 0x600;  // start bit and READ opcode before the 8-bit address
constexpr int kCommandBits = 11;
constexpr uint32_t kAckAttempts = 16;

uint32_t WriteByte(uint32_t ch, uint32_t u32Offset, uint8_t b) { return HDMAIO_Out(ch, 1, kPlxFrame, u32Offset, 1, &b); }
uint32_t ReadByte(uint32_t ch, uint32_t u32Offset, uint8_t* pb) { return HDMAIO_In(ch, 1, kPlxFrame, u32Offset, 1, pb); }

// Drops select, clock and data together, which ends a command in progress so that the next one
// begins at its start bit. The byte read back is not used, but a PCI read pushes posted writes out
// to the device first.
uint32_t Deselect(uint32_t ch) {
  uint8_t b;
  if (const uint32_t e = WriteByte(ch, kEepromCtrl, 0)) return e;
  return ReadByte(ch, kEepromCtrl, &b);
}

// One clock of the EEPROM: the bit goes out on all three phases, the answer is read after.
uint32_t ShiftBit(uint32_t ch, uint32_t u32Bit, uint32_t* pu32In) {
  // The data line is bit 2. A 1 gives 0x06 with the clock low and 0x07 with it high; a 0 gives
  // 0x02 and 0x03.
  const uint8_t low = uint8_t(u32Bit << 2 | kEeSelect), high = uint8_t(low | kEeClock);
  // Each level is written twice, which stretches it to two bus writes.
  for (uint8_t b : {low, low, high, high, low, low}) {
    if (const uint32_t e = WriteByte(ch, kEepromCtrl, b)) return e;
  }
  uint8_t b;
  if (const uint32_t e = ReadByte(ch, kEepromCtrl, &b)) return e;
  *pu32In = (b & kEeDataOut) ? 1 : 0;
  return HDMAERROR_SUCCESS;
}

// The EEPROM must have been deselected before, or the start bit would fall inside an earlier
// command.
uint32_t ReadWord(uint32_t ch, uint32_t u32WordAddr, uint32_t* pu32Word) {
  // Word address 5 gives 0x605, sent as 11 bits from the top: 110, then 00000101. Addresses above
  // 0xFF wrap.
  const uint32_t u32Command = kReadCommand | (u32WordAddr & 0xFF);
  uint32_t u32In;
  for (int i = kCommandBits - 1; i >= 0; --i) {
    if (const uint32_t e = ShiftBit(ch, (u32Command >> i) & 1, &u32In)) return e;
  }
  uint32_t u32Word = 0;
  for (int i = 0; i < 16; ++i) {
    // Zeros are clocked out while the answer comes in, highest bit first.
    if (const uint32_t e = ShiftBit(ch, 0, &u32In)) return e;
    u32Word = u32Word << 1 | u32In;
  }
  *pu32Word = u32Word;
  return HDMAERROR_SUCCESS;
}

// Both descriptors get the same value. If the second write fails, the first keeps the new timing.
uint32_t SetBus(uint32_t ch, uint32_t u32Descriptor) {
  if (const uint32_t e = HDMAIO_Out(ch, 4, kPlxFrame, kBusDesc0, 4, &u32Descriptor)) return e;
  return HDMAIO_Out(ch, 4, kPlxFrame, kBusDesc1, 4, &u32Descriptor);
}

}  // namespace

uint32_t HDMAHard_CheckPlxChip(uint32_t u32Channel) {
  uint32_t u32Id = 0;
  if (const uint32_t e = HDMAIO_In(u32Channel, 4, kPlxFrame, kChipIdReg, 4, &u32Id)) return e;
  if (u32Id == kChipId) return HDMAERROR_SUCCESS;
  LogPrintf("EROR> Unknown PLX chip ID 0x%08X", u32Id);
  return HDMAERROR_PLX_CHIP;
}

// The word at u32WordAddr is the low half and the next one the high half: 0x5678 then 0x1234 gives
// 0x12345678. The deselect between them is needed because each word is read with its own command.
uint32_t HDMAHard_PlxEepromReadDword(uint32_t u32Channel, uint32_t u32WordAddr, uint32_t* pu32Value) {
  uint32_t u32Low = 0, u32High = 0;
  if (const uint32_t e = Deselect(u32Channel)) return e;
  if (const uint32_t e = ReadWord(u32Channel, u32WordAddr, &u32Low)) return e;
  if (const uint32_t e = Deselect(u32Channel)) return e;
  if (const uint32_t e = ReadWord(u32Channel, u32WordAddr + 1, &u32High)) return e;
  if (const uint32_t e = Deselect(u32Channel)) return e;
  // A null pointer is accepted: the reads still run and the value is dropped.
  if (pu32Value) *pu32Value = u32High << 16 | u32Low;
  return HDMAERROR_SUCCESS;
}

// A reset takes two calls: flag 1 raises the reset bit, and flag 0 lowers it and then writes 3 to
// the register at 0x51. How long the reset is held is up to the caller. Other values just lower
// the bit.
uint32_t HDMAHard_PlxSoftReset(uint32_t u32Channel, uint32_t u32Flag) {
  if (const uint32_t e = HDMAHard_CheckPlxChip(u32Channel)) return e;
  if (const uint32_t e = WriteByte(u32Channel, kEepromCtrl, u32Flag == 1 ? kSoftReset : 0)) return e;
  if (u32Flag == 0) return WriteByte(u32Channel, kResetCtrl, 3);
  return HDMAERROR_SUCCESS;
}

uint32_t HDMAHard_PlxSetSlowBus(uint32_t u32Channel) { return SetBus(u32Channel, kSlowBus); }
uint32_t HDMAHard_PlxSetFastBus(uint32_t u32Channel) { return SetBus(u32Channel, kFastBus); }

uint32_t HDMAHard_PlxGetIntCsr(uint32_t u32Channel, uint16_t* pw) {
  return HDMAIO_In(u32Channel, 2, kPlxFrame, kIntCsr, 2, pw);
}

uint32_t HDMAHard_PlxPutIntCsr(uint32_t u32Channel, uint16_t w) {
  return HDMAIO_Out(u32Channel, 2, kPlxFrame, kIntCsr, 2, &w);
}

// Writes the acknowledge, then reads back up to 16 times, repeating it after each read that still
// shows all of wBits. One cleared bit is enough for success: with wBits 0x24, reading 0x04 ends
// the loop. With wBits 0 the test cannot succeed and the call ends in the error.
uint32_t HDMAHard_PlxAckInt(uint32_t u32Channel, uint16_t wAck, uint16_t wBits) {
  if (const uint32_t e = HDMAHard_PlxPutIntCsr(u32Channel, wAck)) return e;
  for (uint32_t i = 0; i < kAckAttempts; ++i) {
    uint16_t w = 0;
    if (const uint32_t e = HDMAHard_PlxGetIntCsr(u32Channel, &w)) return e;
    if ((w & wBits) != wBits) return HDMAERROR_SUCCESS;
    if (const uint32_t e = HDMAHard_PlxPutIntCsr(u32Channel, wAck)) return e;
  }
  return HDMAERROR_PCI_INT_ACTIVE;
}
