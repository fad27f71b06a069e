/*
 * Models a PCI bridge's register frame byte by byte, with the interrupt status bits and the EEPROM
 * data pin worked out on each read instead of stored. Read and Write split wide accesses into
 * ReadByte and WriteByte, so side effects such as clearing a latch or clocking the EEPROM depend
 * on which byte is touched. InterruptOut judges the same word that a register read returns, unless
 * stuck_ forces the line on.
 */
#include "qboard/plx_bridge.h"

namespace qboard {

namespace {
constexpr uint16_t kLint1Enable = 0x0001;
constexpr uint16_t kLint1Active = 0x0004;
constexpr uint16_t kLint2Enable = 0x0008;
constexpr uint16_t kLint2Active = 0x0020;
constexpr uint16_t kPciEnable = 0x0040;
constexpr uint16_t kSoftInt = 0x0080;
constexpr uint16_t kLint1Edge = 0x0100;
constexpr uint16_t kLint2Edge = 0x0200;
constexpr uint16_t kLint1Clear = 0x0400;
constexpr uint16_t kLint2Clear = 0x0800;
// Leaves out the two active bits, which are computed, and the two clear bits, which act once on a
// write: 0x0FFF less 0x0C24 is 0x03DB.
constexpr uint16_t kIntCsrStored = 0x03DB;

constexpr uint8_t kEeClock = 0x01;
constexpr uint8_t kEeSelect = 0x02;
constexpr uint8_t kEeDataIn = 0x04;
constexpr uint8_t kEeDataOut = 0x08;
}  // namespace

void PlxBridge::Reset() {
  regs_.fill(0);
  lint1_ = latch1_ = latch2_ = false;
  eeprom_.SetPins(false, false, false);
}

uint16_t PlxBridge::IntCsr() const {
  uint16_t v = uint16_t(regs_[kIntCsr] | regs_[kIntCsr + 1] << 8) & kIntCsrStored;
  if (stuck_) return uint16_t(v | kLint1Active | kLint2Active | kPciEnable);
  const bool active1 = (v & kLint1Edge) ? latch1_ : lint1_;
  // LINT2 has no level input here, so it can be active only in edge mode, through its latch.
  const bool active2 = (v & kLint2Edge) ? latch2_ : false;
  if (active1) v |= kLint1Active;
  if (active2) v |= kLint2Active;
  return v;
}

bool PlxBridge::InterruptOut() const {
  if (stuck_) return true;
  const uint16_t v = IntCsr();
  if (!(v & kPciEnable)) return false;
  return ((v & kLint1Enable) && (v & kLint1Active)) || ((v & kLint2Enable) && (v & kLint2Active)) ||
         (v & kSoftInt);
}

uint8_t PlxBridge::ReadByte(uint32_t offset) const {
  if (offset >= kFrameSize) return 0xFF;
  if (offset < 4) return uint8_t(chipId_ >> (8 * offset));
  if (offset == kIntCsr || offset == kIntCsr + 1) return uint8_t(IntCsr() >> (8 * (offset - kIntCsr)));
  if (offset == kEepromCtrl) {
    return uint8_t((regs_[offset] & ~kEeDataOut) | (eeprom_.DataOut() ? kEeDataOut : 0));
  }
  return regs_[offset];
}

void PlxBridge::WriteByte(uint32_t offset, uint8_t value) {
  if (offset < 4 || offset >= kFrameSize) return;
  if (offset == kIntCsr + 1) {
    // Writing a one clears: 0x0400 is 0x04 in this upper byte, and a write of the lower byte
    // leaves both latches alone.
    if (value & (kLint1Clear >> 8)) latch1_ = false;
    if (value & (kLint2Clear >> 8)) latch2_ = false;
    value &= uint8_t(kIntCsrStored >> 8);
  } else if (offset == kIntCsr) {
    value &= uint8_t(kIntCsrStored);
  }
  regs_[offset] = value;
  if (offset == kEepromCtrl) {
    eeprom_.SetPins((value & kEeSelect) != 0, (value & kEeClock) != 0, (value & kEeDataIn) != 0);
  }
}

uint64_t PlxBridge::Read(uint64_t offset, unsigned width) const {
  uint64_t v = 0;
  // Little-endian: byte i lands at bit 8 * i, so width must not exceed 8.
  for (unsigned i = 0; i < width; ++i) v |= uint64_t(ReadByte(uint32_t(offset + i))) << (8 * i);
  return v;
}

void PlxBridge::Write(uint64_t offset, unsigned width, uint64_t value) {
  for (unsigned i = 0; i < width; ++i) WriteByte(uint32_t(offset + i), uint8_t(value >> (8 * i)));
}

void PlxBridge::LoadEeprom(uint16_t vendorId, uint16_t deviceId, uint32_t hardwareFlags, uint32_t serial) {
  eeprom_.SetWord(0, vendorId);
  eeprom_.SetWord(1, deviceId);
  // Each dword takes two words, low half first, so these two fill words 252 to 255.
  eeprom_.SetDword(252, hardwareFlags);
  eeprom_.SetDword(254, serial);
}

uint32_t PlxBridge::Register32(uint32_t offset) const { return uint32_t(Read(offset, 4)); }

}  // namespace qboard
