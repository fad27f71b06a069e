// The PCI bridge in front of the PLX-bridged boards (QuillMX, QuillNX): its 128-byte
// register frame, reachable through an I/O port BAR and a memory BAR alike.
//   0x00        chip identification (read-only)
//   0x28, 0x2C  local-bus region descriptors
//   0x4C        interrupt control/status (16 bits): 0 LINT1 enable, 2 LINT1 active,
//               3 LINT2 enable, 5 LINT2 active, 6 PCI interrupt enable, 7 software
//               interrupt, 8/9 LINT1/LINT2 edge mode, 10/11 write 1: clear the edge latch
//   0x53        serial EEPROM pins (0 clock, 1 select, 2 data in, 3 data out) and
//               bit 6 local-bus reset
#pragma once

#include <array>
#include <cstdint>

#include "qboard/serial_eeprom.h"

namespace qboard {

class PlxBridge {
 public:
  static constexpr uint32_t kFrameSize = 128;
  static constexpr uint32_t kChipId = 0x0FFFFFE1;
  static constexpr uint32_t kIntCsr = 0x4C;
  static constexpr uint32_t kEepromCtrl = 0x53;
  static constexpr uint8_t kLocalReset = 0x40;

  PlxBridge() { Reset(); }

  void Reset();  // power-on register values; the EEPROM keeps its contents
  uint64_t Read(uint64_t offset, unsigned width) const;
  void Write(uint64_t offset, unsigned width, uint64_t value);

  // Local-side interrupt inputs: LINT1 follows a level, LINT2 is latched on an edge.
  void SetLint1(bool active) {
    if (active && !lint1_) latch1_ = true;
    lint1_ = active;
  }
  void PulseLint2() { latch2_ = true; }
  bool InterruptOut() const;  // the PCI interrupt pin
  bool LocalResetAsserted() const { return (regs_[kEepromCtrl] & kLocalReset) != 0; }
  uint32_t Register32(uint32_t offset) const;

  SerialEeprom& Eeprom() { return eeprom_; }
  // The board's words: identity at 0 and 1, HardwareFlags at 252, serial number at 254.
  void LoadEeprom(uint16_t vendorId, uint16_t deviceId, uint32_t hardwareFlags, uint32_t serial);

  // Faults: a bridge that answers another identification; an interrupt that stays
  // active and enabled whatever is written.
  void SetChipId(uint32_t id) { chipId_ = id; }
  void SetStuckInterrupt(bool stuck) { stuck_ = stuck; }

 private:
  uint8_t ReadByte(uint32_t offset) const;
  void WriteByte(uint32_t offset, uint8_t value);
  uint16_t IntCsr() const;

  std::array<uint8_t, kFrameSize> regs_{};
  SerialEeprom eeprom_;
  uint32_t chipId_ = kChipId;
  bool lint1_ = false;
  bool latch1_ = false;
  bool latch2_ = false;
  bool stuck_ = false;
};

}  // namespace qboard
