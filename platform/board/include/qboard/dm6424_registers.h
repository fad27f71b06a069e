// The DM6424 system-module and PLL1 registers that a host boot through the QuillNX access
// port touches (DSP addresses, 32-bit):
//   0x01C40008  boot address: where the boot ROM jumps once the host completes the boot
//   0x01C4000C  boot complete: bit 0 written 1 by the host ends the host boot; bits 19-16
//               the boot ROM's error code (read-only)
//   0x01C40014  boot configuration (read-only): the host-port boot mode
//   0x01C40800  PLL1 identification, reads 0x0001080D
//   0x01C40900  PLL1 control: bit 0 PLL enabled
//   0x01C40910 multiplier, 0x01C40918/91C/920 dividers 1-3, 0x01C40938 PLL command,
//   0x01C4093C PLL status (reads 0: no divider change pending), 0x01C40948: kept as written
// Other registers of the block read 0 and keep nothing. A DSP reset ends the boot; the
// PLL keeps its set-up until power is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace qboard {

class Dm6424Registers {
 public:
  static constexpr uint32_t kBase = 0x01C40000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kBootAddress = 0x01C40008;
  static constexpr uint32_t kBootComplete = 0x01C4000C;
  static constexpr uint32_t kBootConfig = 0x01C40014;
  static constexpr uint32_t kPllId = 0x01C40800;
  static constexpr uint32_t kPllControl = 0x01C40900;
  static constexpr uint32_t kPllIdValue = 0x0001080D;
  static constexpr uint32_t kBootConfigHostPort = 0x00000002;

  static bool Decodes(uint32_t address) { return address - kBase < kSize; }
  uint32_t Read(uint32_t address) const;
  void Write(uint32_t address, uint32_t value);
  void ResetDsp();  // the boot starts over; the PLL keeps running

  bool PllEnabled() const { return Stored(kPllControl) & 1; }
  uint32_t BootAddressValue() const { return Stored(kBootAddress); }

  // The host completed the boot: the boot ROM jumps to the boot address.
  std::function<void()> onBootComplete;

  // Faults.
  void SetPllMissing(bool missing) { pllMissing_ = missing; }
  void SetBootError(uint8_t error) { bootError_ = error & 0xF; }

 private:
  uint32_t Stored(uint32_t address) const;

  std::map<uint32_t, uint32_t> stored_;
  bool bootComplete_ = false;
  bool pllMissing_ = false;
  uint8_t bootError_ = 0;
};

}  // namespace qboard
