/*
 * Models a board whose DSP memory, I/O registers and register block the host reaches through one
 * PCI port object. Each host access enters through a Region, which takes the board mutex and
 * forwards to the port by frame. The port calls back into the firmware for DSP interrupts and
 * resets, and a write ends by bringing the interrupt line up to date.
 */
#include "qboard/mj_board.h"

#include "qboard/board_firmware.h"

namespace qboard {

namespace {
constexpr unsigned kEepromVendor = 0;
constexpr unsigned kEepromDevice = 1;
constexpr unsigned kEepromSerialLow = 254;
constexpr unsigned kEepromSerialHigh = 255;
}  // namespace

MjBoard::MjBoard(const BoardDesc& desc, const BoardPlacement& placement)
    : Board(desc, placement, std::make_unique<DspMemory>(C6412MemoryMap())),
      pci_(*memory_),
      port_(pci_),
      ioRegion_(*this, Frame::Io),
      windowRegion_(*this, Frame::Window),
      registerRegion_(*this, Frame::Registers) {
  firmware_ = std::make_unique<Firmware>(mutex_, *memory_, port_, desc_,
                                         FirmwareLayoutFor(kC6412L2Base, kC6412L2Size), [this] { SyncInterrupt(); });
  InstallBoardFirmware(*firmware_);
  // When a host write triggers these callbacks they run inside Region::Write, with the board mutex
  // already held.
  pci_.onDspInt = [this] { firmware_->HostInterrupt(); };
  pci_.onReset = [this] {
    firmware_->Reset();
    ++dspResets_;
  };
  LoadEeprom();
}

// Shutdown has to run here, while the port and regions still exist; by the time the base
// destructor runs they are gone.
MjBoard::~MjBoard() { Shutdown(); }

void MjBoard::LoadEeprom() {
  pci_.SetEepromWord(kEepromVendor, desc_.vendorId);
  pci_.SetEepromWord(kEepromDevice, desc_.deviceId);
  // The 32-bit number is split over two words: 0x00012345 puts 0x2345 in word 254 and 0x0001 in
  // word 255.
  pci_.SetEepromWord(kEepromSerialLow, uint16_t(desc_.factoryNumber));
  pci_.SetEepromWord(kEepromSerialHigh, uint16_t(desc_.factoryNumber >> 16));
}

std::vector<BusWindow> MjBoard::Windows() {
  return {{qk::BusSpace::Port, placement_.portBase, MjPciPort::kIoSize, &ioRegion_},
          {qk::BusSpace::Memory, placement_.memoryBase, MjPciPort::kWindowSize, &windowRegion_},
          {qk::BusSpace::Memory, placement_.memoryBase + kRegisterFrameOffset, MjPciPort::kRegisterSize,
           &registerRegion_}};
}

void MjBoard::ApplyFaults() {
  pci_.SetStuckInterrupt(faults_.stuckPciInterrupt);
  pci_.SetHostBoot(!faults_.notHostBoot);
  pci_.SetEepromBusy(faults_.eepromBusy);
  if (faults_.eepromErased) {
    pci_.EraseEeprom();
  } else {
    // Rewriting the words brings the contents back once the erased fault is lifted.
    LoadEeprom();
  }
}

uint64_t MjBoard::Region::Read(uint64_t offset, unsigned width) {
  std::lock_guard g(board_.mutex_);
  switch (frame_) {
    case Frame::Io: return board_.pci_.ReadIo(offset, width);
    case Frame::Window: return board_.pci_.ReadWindow(offset, width);
    case Frame::Registers: break;
  }
  return board_.pci_.ReadRegister(offset, width);
}

void MjBoard::Region::Write(uint64_t offset, unsigned width, uint64_t value) {
  {
    std::lock_guard g(board_.mutex_);
    switch (frame_) {
      case Frame::Io: board_.pci_.WriteIo(offset, width, value); break;
      case Frame::Window: board_.pci_.WriteWindow(offset, width, value); break;
      case Frame::Registers: board_.pci_.WriteRegister(offset, width, value); break;
    }
  }
  // The inner scope has released the mutex by this point, so SyncInterrupt is entered without this
  // lock.
  board_.SyncInterrupt();
}

BoardStatus MjBoard::Status() const {
  BoardStatus s;
  // The interrupt line is sampled before the lock, so these two values can be slightly older than
  // the rest.
  s.interruptAsserted = irq_.Asserted();
  s.interruptAssertions = irq_.Assertions();
  std::lock_guard g(mutex_);
  s.firmware = firmware_->Stats();
  s.dspInt = pci_.DspIntPending();
  s.hint = pci_.RequestActive();
  s.badAccesses = pci_.BadAccesses();
  s.unmappedDspAccesses = memory_->UnmappedAccesses();
  s.dspResets = dspResets_;
  s.page = pci_.Page();
  s.pageWrites = pci_.PageWrites();
  return s;
}

}  // namespace qboard
