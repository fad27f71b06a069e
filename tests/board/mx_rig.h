// A QuillMX board driven straight through its two regions, as the host-access library
// would drive it through the bus.
#pragma once

#include <memory>

#include "qboard/machine.h"
#include "qboard/mx_board.h"
#include "qk/clock.h"

struct MxRig {
  // The clock goes virtual before the machine is created, so the board starts on virtual time.
  explicit MxRig(qboard::BoardDesc desc = Desc()) {
    qk::ClockUseVirtual();
    qboard::MachineDesc m;
    m.boards.push_back(desc);
    std::string error;
    machine = qboard::Machine::Create(m, &error);
    board = machine->BoardAs<qboard::MxBoard>(0);
  }

  static qboard::BoardDesc Desc() {
    qboard::BoardDesc d;
    d.model = qboard::BoardModel::QuillMX;
    d.attics = {{qboard::AtticKind::FXS, 4}};
    d.factoryNumber = 0x12345678;
    return d;
  }

  uint32_t Plx(uint32_t offset, unsigned width = 4) { return uint32_t(board->BridgeRegion().Read(offset, width)); }
  void SetPlx(uint32_t offset, uint32_t value, unsigned width = 4) { board->BridgeRegion().Write(offset, width, value); }
  uint32_t Hpi(uint32_t offset, unsigned width = 4) { return uint32_t(board->HostPortRegion().Read(offset, width)); }
  void SetHpi(uint32_t offset, uint32_t value, unsigned width = 4) { board->HostPortRegion().Write(offset, width, value); }

  // The EEPROM dword protocol of the host-access library, bit by bit.
  uint32_t EepromBit(unsigned bit) {
    // Bit 2 carries the data and bit 0 the clock, which goes low, high, low with each level
    // written twice. For a 1 the writes are 6, 6, 7, 7, 6, 6.
    for (uint32_t v : {bit << 2 | 2, bit << 2 | 2, bit << 2 | 3, bit << 2 | 3, bit << 2 | 2, bit << 2 | 2}) {
      SetPlx(0x53, v, 1);
    }
    return (Plx(0x53, 1) >> 3) & 1;
  }
  // Sends eleven command bits, highest first, then clocks in sixteen reply bits with zeros as
  // data. Address 0x12 gives command 0x612; an address above 0xFF would spill into the command
  // bits.
  uint16_t EepromWord(unsigned address) {
    SetPlx(0x53, 0, 1);
    Plx(0x53, 1);
    const uint32_t command = 0x600 | address;
    for (int i = 10; i >= 0; --i) EepromBit((command >> i) & 1);
    uint16_t w = 0;
    for (int i = 0; i < 16; ++i) w = uint16_t(w << 1 | EepromBit(0));
    SetPlx(0x53, 0, 1);
    return w;
  }
  uint32_t EepromDword(unsigned address) { return uint32_t(EepromWord(address + 1)) << 16 | EepromWord(address); }

  // The address must go to offset 4 before the data passes through offset 12.
  void WriteDsp(uint32_t address, uint32_t value) {
    SetHpi(4, address);
    SetHpi(12, value);
  }
  uint32_t ReadDsp(uint32_t address) {
    SetHpi(4, address);
    return Hpi(12);
  }

  // Reset as the MX reset does it, then the processor-number word and the first start.
  void ResetAndStart(uint32_t processorWord = 0x0000001A) {
    SetPlx(0x53, 0x40, 1);
    SetPlx(0x53, 0, 1);
    SetPlx(0x51, 3, 1);
    SetHpi(0, 0x10001);
    // The processor word is stored before the second control write, which adds bit 1.
    WriteDsp(520, processorWord);
    SetHpi(0, 0x10003);
  }
  // Bits 1 and 17 are the same flag in the two halves of the register, and either one counts.
  bool DspIntPending() { return (Hpi(0) & 0x20002) != 0; }

  void Boot() {
    ResetAndStart();
    qk::ClockAdvance(10'000'000);
    SetHpi(0, 0x10003);
    qk::ClockAdvance(10'000'000);
  }

  // The board pointer comes from this machine, so use it only while the machine lives.
  std::unique_ptr<qboard::Machine> machine;
  qboard::MxBoard* board = nullptr;
};
