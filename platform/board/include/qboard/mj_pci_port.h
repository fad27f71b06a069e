// The C6412's own PCI port, as the MJ boards (QuillMW, QuillMK, QuillMR) put it on the bus.
// I/O frame, 16 bytes of 32-bit registers:
//   0  status: bit 0 the DSP's interrupt to the host (write 1: acknowledge), bit 2 its mask
//   4  control: reads bit 2 while the DSP waits for a host boot; write 1 resets the DSP,
//      write 2 raises the host-to-DSP interrupt (DSPINT)
//   8  page: DSP address bits 31-22 of the memory window
// Memory window, 4 MB: DSP memory of the selected page at offset = address & 0x3FFFFF,
//   1- to 8-byte accesses that stay inside the window.
// Register frame, 8 MB of the DSP's peripheral registers; used (32-bit):
//   0x400000  reads bit 3 the DSP's interrupt request, bit 5 configuration done;
//             writing bit 4 clears the request
//   0x400008  bit 3 DSPINT pending, bit 9 EEPROM interface ready
//   0x420000  EEPROM word address; 0x420004 EEPROM data; 0x420008 EEPROM control (write 2:
//             read the word at the address into the data register; bit 2 ready)
// Accesses that the port does not decode read all ones, are dropped when written, and
// are counted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "qboard/dsp_memory.h"

namespace qboard {

class MjPciPort {
 public:
  static constexpr uint32_t kIoSize = 16;
  static constexpr uint32_t kWindowSize = 0x400000;
  static constexpr uint32_t kRegisterSize = 0x800000;
  static constexpr unsigned kEepromWords = 256;

  explicit MjPciPort(DspMemory& memory) : memory_(memory) {}

  uint64_t ReadIo(uint64_t offset, unsigned width);
  void WriteIo(uint64_t offset, unsigned width, uint64_t value);
  uint64_t ReadWindow(uint64_t offset, unsigned width);
  void WriteWindow(uint64_t offset, unsigned width, uint64_t value);
  uint64_t ReadRegister(uint64_t offset, unsigned width);
  void WriteRegister(uint64_t offset, unsigned width, uint64_t value);

  // The DSP's side.
  bool DspIntPending() const { return dspInt_; }
  void ClearDspInt() { dspInt_ = false; }
  void RaiseInterrupt() { request_ = source_ = true; }
  bool InterruptOut() const { return stuck_ || (source_ && !masked_); }

  void SetEepromWord(unsigned address, uint16_t value) { eeprom_[address % kEepromWords] = value; }
  void EraseEeprom() { eeprom_.fill(0xFFFF); }

  std::function<void()> onDspInt;  // the host raised DSPINT
  std::function<void()> onReset;   // the host reset the DSP

  // Faults.
  void SetHostBoot(bool hostBoot) { hostBoot_ = hostBoot; }
  void SetEepromBusy(bool busy) { eepromBusy_ = busy; }
  void SetStuckInterrupt(bool stuck) { stuck_ = stuck; }

  uint32_t Page() const { return page_; }
  uint64_t PageWrites() const { return pageWrites_; }
  bool RequestActive() const { return request_; }
  uint64_t BadAccesses() const { return badAccesses_; }

 private:
  uint32_t WindowAddress(uint64_t offset) const { return page_ << 22 | uint32_t(offset); }
  uint64_t Bad(unsigned width);
  void ResetDsp();

  DspMemory& memory_;
  std::array<uint16_t, kEepromWords> eeprom_{};
  uint32_t page_ = 0;
  uint64_t pageWrites_ = 0;
  bool dspInt_ = false;
  bool request_ = false;  // the DSP's interrupt request (register frame 0x400000 bit 3)
  bool source_ = false;   // latched into the status register's bit 0
  bool masked_ = true;
  uint32_t eepromAddress_ = 0;
  uint32_t eepromData_ = 0;
  bool hostBoot_ = true;
  bool eepromBusy_ = false;
  bool stuck_ = false;
  uint64_t badAccesses_ = 0;
};

}  // namespace qboard
