/*
 * Implements the host port registers: control, address, and data with or without address
 * increment. A 32-bit access moves a whole DSP word, while 16-bit accesses move it as two halves
 * that share a latch, low half first. While the port is held, reads return all ones and writes
 * vanish.
 */
#include "qboard/mx_host_port.h"

namespace qboard {

namespace {
constexpr uint32_t kHpic = 0;
constexpr uint32_t kHpia = 4;
constexpr uint32_t kHpidInc = 8;
constexpr uint32_t kHpidFixed = 12;
constexpr uint32_t kControl = 16;
}  // namespace

void MxHostPort::ResetDsp() {
  // The control_ and held_ values are not part of the DSP reset and survive it.
  hwob_ = dspInt_ = hint_ = false;
  hpia_ = 0;
  lowHalf_ = 0;
  readLatch_ = 0;
}

uint32_t MxHostPort::Hpic() const {
  const uint32_t bits = (hwob_ ? kHwob : 0) | (dspInt_ ? kDspInt : 0) | (hint_ ? kHint : 0) | kHrdy;
  // The flags appear in both halves, so either 16-bit half reads the same.
  return bits | bits << 16;
}

void MxHostPort::WriteHpic(uint32_t bits) {
  // HWOB follows every control write, so a write that omits the bit clears it; HINT is cleared by
  // writing one.
  hwob_ = (bits & kHwob) && !hwobStuckClear;
  if (bits & kHint) hint_ = false;
  if ((bits & kDspInt) && !dspInt_) {
    dspInt_ = true;
    if (onDspInt) onDspInt();
  }
}

uint32_t MxHostPort::ReadData(bool advance) {
  // Memory is accessed on a word boundary but the address keeps its low bits: 0x1002 reads 0x1000
  // and advances to 0x1006.
  const uint32_t v = memory_.Read32(hpia_ & ~3u);
  if (advance) hpia_ += 4;
  return v;
}

void MxHostPort::WriteData(uint32_t value, bool advance) {
  memory_.Write32(hpia_ & ~3u, value);
  if (advance) hpia_ += 4;
}

uint64_t MxHostPort::Read(uint64_t offset, unsigned width) {
  // The shift builds a mask for the width, so width must be 1 to 8; width 2 gives 0xFFFF.
  if (held_) return ~uint64_t(0) >> (64 - 8 * width);
  if (width == 4) {
    switch (offset) {
      case kHpic: return Hpic();
      case kHpia: return hpia_;
      case kHpidInc: return ReadData(true);
      case kHpidFixed: return ReadData(false);
      case kControl: return control_;
    }
  } else if (width == 2) {
    switch (offset) {
      case kHpic:
      case kHpic + 2: return Hpic() & 0xFFFF;
      case kHpia: return hpia_ & 0xFFFF;
      case kHpia + 2: return hpia_ >> 16;
      case kHpidInc:
      case kHpidFixed:
        // The whole word is latched here, so the high half returned later belongs to the same read
        // even if memory changes in between.
        readLatch_ = memory_.Read32(hpia_ & ~3u);
        return readLatch_ & 0xFFFF;
      case kHpidInc + 2:
      case kHpidFixed + 2:
        // The address moves only once the high half is taken.
        if (offset == kHpidInc + 2) hpia_ += 4;
        return readLatch_ >> 16;
      case kControl: return control_;
    }
  }
  ++badAccesses_;
  return ~uint64_t(0) >> (64 - 8 * width);
}

void MxHostPort::Write(uint64_t offset, unsigned width, uint64_t value) {
  if (held_) return;
  const uint32_t v = uint32_t(value);
  if (width == 4) {
    switch (offset) {
      // Folding the upper half down lets a flag set in either half take effect.
      case kHpic: WriteHpic(v | v >> 16); return;
      case kHpia: hpia_ = v; return;
      case kHpidInc: WriteData(v, true); return;
      case kHpidFixed: WriteData(v, false); return;
      case kControl: control_ = uint16_t(v); return;
    }
  } else if (width == 2) {
    const uint16_t h = uint16_t(v);
    switch (offset) {
      case kHpic:
      case kHpic + 2: WriteHpic(h); return;
      case kHpia: hpia_ = (hpia_ & 0xFFFF0000u) | h; return;
      case kHpia + 2: hpia_ = (hpia_ & 0xFFFFu) | uint32_t(h) << 16; return;
      case kHpidInc:
      case kHpidFixed: lowHalf_ = h; return;
      case kHpidInc + 2:
      // The high half triggers the memory write: 0x5678 stored earlier and 0x1234 now write
      // 0x12345678.
      case kHpidFixed + 2: WriteData(lowHalf_ | uint32_t(h) << 16, offset == kHpidInc + 2); return;
      case kControl: control_ = h; return;
    }
  }
  ++badAccesses_;
}

}  // namespace qboard
