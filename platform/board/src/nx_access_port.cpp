/*
 * Gives the host indirect access to a DSP: a command byte selects control, address or data, and
 * the data register then reads or writes the selected item. Data transfers reach either the DM6424
 * registers or DSP memory, as whole words or as halves joined through latches. When the DSP does
 * not answer, reads return all ones, writes are lost, and a timeout flag waits in the status
 * register.
 */
#include "qboard/nx_access_port.h"

namespace qboard {

namespace {
constexpr uint32_t kDataReg = 0;
constexpr uint32_t kCommandReg = 1;
constexpr uint32_t kStatusReg = 3;
constexpr uint32_t kControlWordReg = 16;
constexpr uint8_t kStatusTimeout = 0x1;

uint64_t AllOnes(unsigned width) { return width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1; }
}  // namespace

uint64_t NxAccessPort::Bad(unsigned width) {
  ++badAccesses_;
  return AllOnes(width);
}

// The caller decides whether HINT is up after reset. The selection, the control word and the
// timeout flag are left as they were.
void NxAccessPort::ResetDsp(bool hint) {
  hwob_ = dspInt_ = false;
  hint_ = hint;
  address_ = 0;
  lowHalf_ = 0;
  readLatch_ = 0;
}

uint32_t NxAccessPort::Control() const {
  // Ready disappears while the DSP is held, which a host can still see because control reads are
  // answered then.
  const uint32_t bits = (hwob_ ? kHwob : 0) | (dspInt_ ? kDspInt : 0) | (hint_ ? kHint : 0) | (holding_ ? 0 : kReady);
  // Without the upper copy, the top 16 bits read as zero.
  return upperCopy_ ? bits | bits << 16 : bits;
}

void NxAccessPort::WriteControl(uint32_t bits) {
  hwob_ = (bits & kHwob) && !hwobStuckClear;
  if (bits & kHint) hint_ = false;
  // A second request while one is pending does not call the handler again.
  if ((bits & kDspInt) && !dspInt_) {
    dspInt_ = true;
    if (onDspInt) onDspInt();
  }
}

uint32_t NxAccessPort::ReadDsp(uint32_t address) const {
  // Registers take precedence over memory and receive the address unaligned; the memory path
  // rounds it down to a word.
  if (registers_ && Dm6424Registers::Decodes(address)) return registers_->Read(address);
  return memory_.Read32(address & ~3u);
}

void NxAccessPort::WriteDsp(uint32_t address, uint32_t value) {
  if (registers_ && Dm6424Registers::Decodes(address)) {
    registers_->Write(address, value);
    return;
  }
  memory_.Write32(address & ~3u, value);
}

uint32_t NxAccessPort::ReadSelected(bool advance) {
  switch (select_) {
    case kSelectControl: return Control();
    case kSelectAddress: return address_;
    case kDataIncrement:
    case kData: {
      const uint32_t v = ReadDsp(address_);
      if (advance && select_ == kDataIncrement) address_ += 4;
      return v;
    }
  }
  return uint32_t(Bad(4));
}

void NxAccessPort::WriteSelected(uint32_t value, bool advance) {
  switch (select_) {
    // A whole-word control write accepts flags from either half.
    case kSelectControl: WriteControl(value | value >> 16); return;
    case kSelectAddress: address_ = value; return;
    case kDataIncrement:
    case kData:
      WriteDsp(address_, value);
      if (advance && select_ == kDataIncrement) address_ += 4;
      return;
  }
  Bad(4);
}

// A word read in halves: the low half reads the whole word, the high half returns the
// rest of it (and advances the address).
uint64_t NxAccessPort::ReadHalf(bool high) {
  // Each control half is read live rather than latched, so the flags may differ between the two
  // reads.
  if (select_ == kSelectControl) return (Control() >> (high ? 16 : 0)) & 0xFFFF;
  if (!high) {
    // Reading without advancing keeps the address in place until the high half is fetched.
    readLatch_ = ReadSelected(false);
    return readLatch_ & 0xFFFF;
  }
  if (select_ == kDataIncrement) address_ += 4;
  // This comes from the latch alone, so a high half read without its low half returns the rest of
  // an earlier word.
  return readLatch_ >> 16;
}

// A word written in halves: the high half completes it. The control register takes a
// low half at once and ignores the upper copy.
void NxAccessPort::WriteHalf(bool high, uint16_t half) {
  if (select_ == kSelectControl) {
    if (!high) WriteControl(half);
    return;
  }
  if (!high) {
    lowHalf_ = half;
    return;
  }
  // A stored 0x5678 followed by 0x1234 is written as 0x12345678, and the address advances once for
  // the pair.
  WriteSelected(lowHalf_ | uint32_t(half) << 16, true);
}

// A stalled DSP answers nothing; one held in reset by the watchdog leaves only the
// board logic's reading of the control register.
bool NxAccessPort::Answers(bool read, unsigned width, uint64_t* allOnes) {
  // A stall blocks every data register access, while a hold still lets control reads through.
  if (answering_ && (!holding_ || (read && select_ == kSelectControl))) return true;
  // The flag stays set through later successful accesses until the status register is read.
  timeout_ = true;
  ++timeouts_;
  *allOnes = AllOnes(width);
  return false;
}

uint64_t NxAccessPort::Read(uint64_t offset, unsigned width) {
  uint64_t lost = 0;
  // The byte width matters: offset 3 also lies inside the four-byte data register.
  if (width == 1 && offset == kStatusReg) {
    const uint8_t v = timeout_ ? kStatusTimeout : 0;
    // Reading status clears the flag, so a second read reports no timeout unless another access
    // was lost.
    timeout_ = false;
    return v;
  }
  if (width == 2 && offset == kControlWordReg) return controlWord_;
  if ((width == 4 && offset == kDataReg) || (width == 2 && (offset == kDataReg || offset == kDataReg + 2))) {
    if (!Answers(true, width, &lost)) return lost;
    return width == 4 ? ReadSelected(true) : ReadHalf(offset != kDataReg);
  }
  return Bad(width);
}

void NxAccessPort::Write(uint64_t offset, unsigned width, uint64_t value) {
  uint64_t lost = 0;
  if (width == 1 && offset == kCommandReg) {
    const uint8_t command = uint8_t(value);
    if (command == kReset) {
      // Reset skips the Answers check, so it works on a stalled or held DSP, and it leaves the
      // current selection alone.
      if (onReset) onReset();
    } else if (command == kSelectControl || command == kSelectAddress || command == kDataIncrement ||
               command == kData) {
      select_ = command;
    } else {
      Bad(width);
    }
    return;
  }
  if (width == 2 && offset == kControlWordReg) {
    controlWord_ = uint16_t(value);
    return;
  }
  if ((width == 4 && offset == kDataReg) || (width == 2 && (offset == kDataReg || offset == kDataReg + 2))) {
    if (!Answers(false, width, &lost)) return;
    if (width == 4) {
      WriteSelected(uint32_t(value), true);
    } else {
      WriteHalf(offset != kDataReg, uint16_t(value));
    }
    return;
  }
  Bad(width);
}

}  // namespace qboard
