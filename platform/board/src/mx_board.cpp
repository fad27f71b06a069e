/*
 * Models a board that puts a PLX bridge in front of a DSP host port. Host accesses arrive through
 * two Region objects, one for the bridge and one for the host port, both serialised by the board
 * mutex. Bridge writes can reset the DSP and hold the host port, and the host port's HINT state
 * drives the bridge's LINT1 input. After a write the outgoing interrupt line is synchronised
 * outside the lock.
 */
#include "qboard/mx_board.h"

#include "qboard/board_firmware.h"

namespace qboard {

MxBoard::MxBoard(const BoardDesc& desc, const BoardPlacement& placement)
    : Board(desc, placement, std::make_unique<DspMemory>(C6713MemoryMap())),
      hpi_(*memory_),
      port_(*this),
      bridgeRegion_(*this, true),
      hostRegion_(*this, false) {
  firmware_ = std::make_unique<Firmware>(mutex_, *memory_, port_, desc_, C6713FirmwareLayout(),
                                         [this] { SyncInterrupt(); });
  InstallBoardFirmware(*firmware_);
  hpi_.onDspInt = [this] { firmware_->HostInterrupt(); };
  LoadEeprom();
}

// Shutdown runs before the bridge, host port and regions used by the callbacks are destroyed.
MxBoard::~MxBoard() { Shutdown(); }

void MxBoard::LoadEeprom() {
  plx_.LoadEeprom(desc_.vendorId, desc_.deviceId, desc_.hardwareFlags, desc_.factoryNumber);
}

std::vector<BusWindow> MxBoard::Windows() {
  std::vector<BusWindow> w{
      {qk::BusSpace::Port, placement_.portBase, PlxBridge::kFrameSize, &bridgeRegion_},
      {qk::BusSpace::Port, placement_.portBase + kHostPortOffset, MxHostPort::kFrameSize, &hostRegion_}};
  // The memory frames point at the same regions as the port frames, so both routes act on the same
  // registers and state.
  if (desc_.memoryFrames) {
    w.push_back({qk::BusSpace::Memory, placement_.memoryBase, PlxBridge::kFrameSize, &bridgeRegion_});
    w.push_back({qk::BusSpace::Memory, placement_.memoryBase + kHostMemoryOffset,
                 MxHostPort::kFrameSize, &hostRegion_});
  }
  return w;
}

void MxBoard::ApplyFaults() {
  plx_.SetChipId(faults_.plxChipId);
  plx_.SetStuckInterrupt(faults_.stuckPciInterrupt);
  hpi_.hwobStuckClear = faults_.littleEndianStuck;
  if (faults_.eepromErased) {
    plx_.Eeprom().Erase();
  } else {
    // Reloading from the description undoes an earlier erase when the fault is switched off.
    LoadEeprom();
  }
}

bool MxBoard::InterruptWanted() const { return plx_.InterruptOut(); }

void MxBoard::Port::RaiseDspToHostInt() {
  board_.hpi_.RaiseHint();
  // LINT1 is a level that stays up until a host write finds HINT cleared, whereas LINT2 is only
  // pulsed.
  board_.plx_.SetLint1(true);
  board_.plx_.PulseLint2();
}

void MxBoard::WriteBridge(uint64_t offset, unsigned width, uint64_t value) {
  const bool wasReset = plx_.LocalResetAsserted();
  plx_.Write(offset, width, value);
  const bool isReset = plx_.LocalResetAsserted();
  // Only the change from released to asserted resets the DSP; writing the asserted value twice
  // adds one to dspResets_, not two.
  if (isReset && !wasReset) {
    firmware_->Reset();
    hpi_.ResetDsp();
    ++dspResets_;
  }
  // Holding follows the level, so the host port stays held until a bridge write releases the
  // reset.
  hpi_.SetHeld(isReset);
}

uint64_t MxBoard::Region::Read(uint64_t offset, unsigned width) {
  std::lock_guard g(board_.mutex_);
  return bridge_ ? board_.plx_.Read(offset, width) : board_.hpi_.Read(offset, width);
}

void MxBoard::Region::Write(uint64_t offset, unsigned width, uint64_t value) {
  {
    std::lock_guard g(board_.mutex_);
    if (bridge_) {
      board_.WriteBridge(offset, width, value);
    } else {
      board_.hpi_.Write(offset, width, value);
    }
    // Recomputed after either kind of write, because a host port write may have acknowledged HINT.
    board_.plx_.SetLint1(board_.hpi_.HintActive());
  }
  board_.SyncInterrupt();
}

BoardStatus MxBoard::Status() const {
  BoardStatus s;
  s.interruptAsserted = irq_.Asserted();
  s.interruptAssertions = irq_.Assertions();
  std::lock_guard g(mutex_);
  s.firmware = firmware_->Stats();
  s.localReset = plx_.LocalResetAsserted();
  s.busDescriptor0 = plx_.Register32(0x28);
  s.busDescriptor1 = plx_.Register32(0x2C);
  s.intCsr = uint16_t(plx_.Read(PlxBridge::kIntCsr, 2));
  s.controlWord = hpi_.ControlWord();
  s.dspInt = hpi_.DspIntPending();
  s.hint = hpi_.HintActive();
  s.badAccesses = hpi_.BadAccesses();
  s.unmappedDspAccesses = memory_->UnmappedAccesses();
  s.dspResets = dspResets_;
  return s;
}

}  // namespace qboard
