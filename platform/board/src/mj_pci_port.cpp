/*
 * Decodes host accesses to a PCI-attached DSP in three ways: small I/O registers, a paged window
 * onto DSP memory, and a register block with interrupt and EEPROM access. Flags for the interrupt
 * source, the request and the pending DSP interrupt are shared between the I/O and register paths.
 * Accesses that match nothing are counted, and such reads return all ones.
 */
#include "qboard/mj_pci_port.h"

#include <array>

namespace qboard {

namespace {
constexpr uint32_t kStatus = 0;
constexpr uint32_t kControl = 4;
constexpr uint32_t kPage = 8;
constexpr uint32_t kStatusSource = 0x1;
constexpr uint32_t kStatusMask = 0x4;
constexpr uint32_t kControlReset = 0x1;
constexpr uint32_t kControlDspInt = 0x2;
constexpr uint32_t kControlHostBoot = 0x4;
constexpr uint32_t kPageMask = 0x3FF;

constexpr uint32_t kInterruptReg = 0x400000;
constexpr uint32_t kDspStatus = 0x400008;
constexpr uint32_t kEepromAddress = 0x420000;
constexpr uint32_t kEepromData = 0x420004;
constexpr uint32_t kEepromControl = 0x420008;
constexpr uint32_t kInterruptRequest = 0x08;
constexpr uint32_t kInterruptClear = 0x10;
constexpr uint32_t kConfigDone = 0x20;
constexpr uint32_t kDspStatusDspInt = 0x008;
constexpr uint32_t kDspStatusEepromReady = 0x200;
constexpr uint32_t kEepromRead = 0x2;
constexpr uint32_t kEepromReady = 0x4;

// Width 8 is handled apart because shifting a 64-bit value by 64 is undefined; width 4 gives
// 0xFFFFFFFF.
uint64_t AllOnes(unsigned width) { return width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1; }
}  // namespace

uint64_t MjPciPort::Bad(unsigned width) {
  ++badAccesses_;
  return AllOnes(width);
}

void MjPciPort::ResetDsp() {
  // The flags drop before the callback, so a handler sees the port already reset. Page, mask and
  // EEPROM state are kept.
  dspInt_ = request_ = source_ = false;
  if (onReset) onReset();
}

uint64_t MjPciPort::ReadIo(uint64_t offset, unsigned width) {
  if (width != 4) return Bad(width);
  switch (offset) {
    // A stuck interrupt still reads as active after the host has acknowledged the source.
    case kStatus: return (source_ || stuck_ ? kStatusSource : 0) | (masked_ ? kStatusMask : 0);
    case kControl: return hostBoot_ ? kControlHostBoot : 0;
    case kPage: return page_;
  }
  return Bad(width);
}

void MjPciPort::WriteIo(uint64_t offset, unsigned width, uint64_t value) {
  if (width != 4) {
    Bad(width);
    return;
  }
  const uint32_t v = uint32_t(value);
  switch (offset) {
    case kStatus:
      // The source bit is cleared by writing one, while the mask is taken from every write: 0x1
      // acknowledges and unmasks, 0x5 acknowledges and stays masked.
      if (v & kStatusSource) source_ = false;
      masked_ = (v & kStatusMask) != 0;
      return;
    case kControl:
      // Reset is handled before the interrupt bit, so writing 0x3 drops a pending interrupt and
      // then raises a new one.
      if (v & kControlReset) ResetDsp();
      // While an interrupt is pending, further requests are absorbed and the callback is not run
      // again.
      if ((v & kControlDspInt) && !dspInt_) {
        dspInt_ = true;
        if (onDspInt) onDspInt();
      }
      return;
    case kPage:
      // Only ten bits are kept, so writing 0x400 selects page 0.
      page_ = v & kPageMask;
      ++pageWrites_;
      return;
  }
  Bad(width);
}

uint64_t MjPciPort::ReadWindow(uint64_t offset, unsigned width) {
  // The width limit also protects the eight-byte buffer below.
  if (offset + width > kWindowSize || width > 8) return Bad(width);
  std::array<uint8_t, 8> b{};
  memory_.Read(WindowAddress(offset), std::span(b.data(), width));
  uint64_t v = 0;
  // Bytes are joined lowest address first: 78 56 34 12 reads as 0x12345678.
  for (unsigned i = 0; i < width; ++i) v |= uint64_t(b[i]) << (8 * i);
  return v;
}

void MjPciPort::WriteWindow(uint64_t offset, unsigned width, uint64_t value) {
  if (offset + width > kWindowSize || width > 8) {
    Bad(width);
    return;
  }
  std::array<uint8_t, 8> b{};
  for (unsigned i = 0; i < width; ++i) b[i] = uint8_t(value >> (8 * i));
  memory_.Write(WindowAddress(offset), std::span<const uint8_t>(b.data(), width));
}

uint64_t MjPciPort::ReadRegister(uint64_t offset, unsigned width) {
  if (width != 4) return Bad(width);
  switch (offset) {
    case kInterruptReg: return (request_ ? kInterruptRequest : 0) | kConfigDone;
    case kDspStatus: return (dspInt_ ? kDspStatusDspInt : 0) | kDspStatusEepromReady;
    case kEepromAddress: return eepromAddress_;
    case kEepromData: return eepromData_;
    case kEepromControl: return eepromBusy_ ? 0 : kEepromReady;
  }
  return Bad(width);
}

void MjPciPort::WriteRegister(uint64_t offset, unsigned width, uint64_t value) {
  if (width != 4) {
    Bad(width);
    return;
  }
  const uint32_t v = uint32_t(value);
  switch (offset) {
    case kInterruptReg:
      // This clears only the request; the source bit in the I/O status register has its own
      // acknowledgement.
      if (v & kInterruptClear) request_ = false;
      return;
    case kEepromAddress: eepromAddress_ = v; return;
    // Accepted and dropped, without counting as a bad access.
    case kEepromData: return;
    case kEepromControl:
      // The interface answers at once; a busy one never completes the read.
      if ((v & kEepromRead) && !eepromBusy_) eepromData_ = eeprom_[eepromAddress_ % kEepromWords];
      return;
  }
  Bad(width);
}

}  // namespace qboard
