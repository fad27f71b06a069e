/*
 * Models a small block of DSP registers: some reads are computed from flags, a few addresses keep
 * what was written, and the rest read as 0 and ignore writes. Reads and writes both round the
 * address down to a word.
 */
#include "qboard/dm6424_registers.h"

namespace qboard {

namespace {
constexpr uint32_t kPllMultiplier = 0x01C40910;
constexpr uint32_t kPllDivider1 = 0x01C40918;
constexpr uint32_t kPllDivider2 = 0x01C4091C;
constexpr uint32_t kPllDivider3 = 0x01C40920;
constexpr uint32_t kPllCommand = 0x01C40938;
constexpr uint32_t kPllStatus = 0x01C4093C;
constexpr uint32_t kPllExtra = 0x01C40948;
constexpr uint32_t kBootCompleteBit = 0x1;

bool Kept(uint32_t address) {
  switch (address) {
    case Dm6424Registers::kBootAddress:
    case Dm6424Registers::kPllControl:
    case kPllMultiplier:
    case kPllDivider1:
    case kPllDivider2:
    case kPllDivider3:
    case kPllCommand:
    case kPllExtra: return true;
  }
  return false;
}
}  // namespace

uint32_t Dm6424Registers::Stored(uint32_t address) const {
  auto it = stored_.find(address);
  return it == stored_.end() ? 0 : it->second;
}

uint32_t Dm6424Registers::Read(uint32_t address) const {
  switch (address & ~3u) {
    case kBootComplete: return uint32_t(bootError_) << 16 | (bootComplete_ ? kBootCompleteBit : 0);
    case kBootConfig: return kBootConfigHostPort;
    case kPllId: return pllMissing_ ? 0 : kPllIdValue;
    case kPllStatus: return 0;
  }
  return Stored(address & ~3u);
}

void Dm6424Registers::Write(uint32_t address, uint32_t value) {
  address &= ~3u;
  if (address == kBootComplete) {
    // Only the first write with the bit set since a reset counts. The flag is set before the
    // callback runs, so a write made inside it cannot fire it again.
    if ((value & kBootCompleteBit) && !bootComplete_) {
      bootComplete_ = true;
      if (onBootComplete) onBootComplete();
    }
    return;
  }
  if (Kept(address)) stored_[address] = value;
}

void Dm6424Registers::ResetDsp() {
  bootComplete_ = false;
  // PLL settings survive the reset; only the boot address reads as 0 again.
  stored_.erase(kBootAddress);
}

}  // namespace qboard
