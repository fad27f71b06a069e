/*
 * Models a board with a PLX bridge and an indirect access port that can carry one of several DSP
 * types, each with its own memory map and firmware layout. Every host access first runs Service,
 * which applies the watchdog, DSP stalls and bridge reset to the access port. Resets from the
 * bridge, the port or the watchdog all meet in ResetDsp. On the DM6424 the firmware receives the
 * host interrupt only after the boot has completed.
 */
#include "qboard/nx_board.h"

#include "qboard/board_firmware.h"
#include "qk/clock.h"

namespace qboard {

namespace {

std::vector<DspMemory::Range> MemoryMapOf(const BoardDesc& desc) {
  switch (desc.dspType) {
    case kDspTypeC6412: return C6412MemoryMap();
    case kDspTypeDM6424: return DM6424MemoryMap();
    default: return C6713MemoryMap();
  }
}

// Must choose by the same DSP type as MemoryMapOf, since the firmware is placed in the memory that
// map describes.
FirmwareLayout LayoutOf(const BoardDesc& desc) {
  switch (desc.dspType) {
    case kDspTypeC6412: return FirmwareLayoutFor(kC6412L2Base, kC6412L2Size);
    case kDspTypeDM6424: return FirmwareLayoutFor(kDM6424L2Base, kDM6424L2Size);
    default: return C6713FirmwareLayout();
  }
}

}  // namespace

NxBoard::NxBoard(const BoardDesc& desc, const BoardPlacement& placement)
    : Board(desc, placement, std::make_unique<DspMemory>(MemoryMapOf(desc))),
      access_(*memory_, desc.dspType == kDspTypeDM6424 ? &dm6424_ : nullptr, desc.dspType != kDspTypeDM6424),
      port_(*this),
      bridgeRegion_(*this, true),
      accessRegion_(*this, false) {
  firmware_ = std::make_unique<Firmware>(mutex_, *memory_, port_, desc_, LayoutOf(desc_), [this] { SyncInterrupt(); });
  InstallBoardFirmware(*firmware_);
  // Each firmware tick pushes the watchdog deadline forward, so the watchdog expires when ticks
  // stop.
  firmware_->OnTick([this](FirmwareContext&) { watchdog_.Kick(qk::ClockNowNs()); });
  access_.onDspInt = [this] { HostInterrupt(); };
  access_.onReset = [this] { ResetDsp(); };
  dm6424_.onBootComplete = [this] { BootComplete(); };
  // Sets the power-up state of the port, with HINT raised on a DM6424, without counting a DSP
  // reset.
  access_.ResetDsp(IsDm6424());
  LoadEeprom();
}

// Shutdown comes first because the tick handler and callbacks use members that are destroyed after
// this body.
NxBoard::~NxBoard() { Shutdown(); }

void NxBoard::LoadEeprom() {
  plx_.LoadEeprom(desc_.vendorId, desc_.deviceId, desc_.hardwareFlags, desc_.factoryNumber);
}

std::vector<BusWindow> NxBoard::Windows() {
  std::vector<BusWindow> w{
      {qk::BusSpace::Port, placement_.portBase, PlxBridge::kFrameSize, &bridgeRegion_},
      {qk::BusSpace::Port, placement_.portBase + kAccessPortOffset, NxAccessPort::kFrameSize, &accessRegion_}};
  if (desc_.memoryFrames) {
    w.push_back({qk::BusSpace::Memory, placement_.memoryBase, PlxBridge::kFrameSize, &bridgeRegion_});
    w.push_back({qk::BusSpace::Memory, placement_.memoryBase + kAccessMemoryOffset, NxAccessPort::kFrameSize,
                 &accessRegion_});
  }
  return w;
}

void NxBoard::ApplyFaults() {
  const int64_t now = qk::ClockNowNs();
  plx_.SetChipId(faults_.plxChipId);
  plx_.SetStuckInterrupt(faults_.stuckPciInterrupt);
  access_.hwobStuckClear = faults_.littleEndianStuck;
  if (faults_.eepromErased) {
    plx_.Eeprom().Erase();
  } else {
    LoadEeprom();
  }
  if (faults_.dspStallNs > 0) {
    // The duration becomes a deadline: a stall of 500 applied at 1000 lasts until 1500.
    stallUntilNs_ = now + faults_.dspStallNs;
    // Cleared so that applying the faults again does not start the stall anew.
    faults_.dspStallNs = 0;
  }
  watchdog_.SetMode(faults_.watchdog, now);
  dm6424_.SetPllMissing(faults_.pllMissing);
  dm6424_.SetBootError(faults_.bootError);
}

void NxBoard::ResetDsp() {
  firmware_->Reset();
  dm6424_.ResetDsp();
  // HINT comes up after reset only on a DM6424 whose host boot is not disabled by a fault.
  access_.ResetDsp(IsDm6424() && !faults_.notHostBoot);
  // Without this, a DM6424 would accept host interrupts after a reset before booting again.
  booted_ = false;
  ++dspResets_;
}

// The C6713 and C6412 start on the host's first DSPINT; the DM6424's boot ROM leaves it
// pending until the host completes the boot.
void NxBoard::HostInterrupt() {
  if (IsDm6424() && !booted_) return;
  firmware_->HostInterrupt();
}

void NxBoard::BootComplete() {
  // With any other boot address the firmware is not started and booted_ stays false.
  if (dm6424_.BootAddressValue() != kDM6424L2Base) return;
  booted_ = true;
  // Delivers the interrupt that HostInterrupt held back during the boot.
  firmware_->HostInterrupt();
}

// Time has no effect here until the host touches the board: an expired watchdog is acted on at the
// next access. Call it with the mutex held; the result tells whether the DSP was just reset.
bool NxBoard::Service() {
  const int64_t now = qk::ClockNowNs();
  const bool fired = watchdog_.Advance(now);
  if (fired) ResetDsp();
  // Read after Advance, so a hold that began or ended in this call applies to the current access.
  access_.SetHolding(watchdog_.Holding());
  access_.SetAnswering(now >= stallUntilNs_ && !plx_.LocalResetAsserted());
  return fired;
}

void NxBoard::Port::RaiseDspToHostInt() {
  board_.access_.RaiseHint();
  board_.plx_.SetLint1(true);
  board_.plx_.PulseLint2();
}

void NxBoard::WriteBridge(uint64_t offset, unsigned width, uint64_t value) {
  const bool wasReset = plx_.LocalResetAsserted();
  plx_.Write(offset, width, value);
  // Only a newly asserted reset counts; repeating the asserted value does nothing more.
  if (plx_.LocalResetAsserted() && !wasReset) ResetDsp();
}

uint64_t NxBoard::Region::Read(uint64_t offset, unsigned width) {
  uint64_t v;
  bool reset;
  {
    std::lock_guard g(board_.mutex_);
    reset = board_.Service();
    v = bridge_ ? board_.plx_.Read(offset, width) : board_.access_.Read(offset, width);
    // A read normally leaves the interrupt line alone, but a watchdog reset inside Service can
    // have changed HINT.
    if (reset) board_.plx_.SetLint1(board_.access_.HintActive());
  }
  if (reset) board_.SyncInterrupt();
  return v;
}

void NxBoard::Region::Write(uint64_t offset, unsigned width, uint64_t value) {
  {
    std::lock_guard g(board_.mutex_);
    // The result can be ignored because a write refreshes LINT1 and the interrupt line in any
    // case.
    board_.Service();
    if (bridge_) {
      board_.WriteBridge(offset, width, value);
    } else {
      board_.access_.Write(offset, width, value);
    }
    // Taken after the access, so acknowledging HINT lowers LINT1 in the same write.
    board_.plx_.SetLint1(board_.access_.HintActive());
  }
  board_.SyncInterrupt();
}

BoardStatus NxBoard::Status() const {
  BoardStatus s;
  s.interruptAsserted = irq_.Asserted();
  s.interruptAssertions = irq_.Assertions();
  std::lock_guard g(mutex_);
  s.firmware = firmware_->Stats();
  s.localReset = plx_.LocalResetAsserted();
  s.busDescriptor0 = plx_.Register32(0x28);
  s.busDescriptor1 = plx_.Register32(0x2C);
  s.intCsr = uint16_t(plx_.Read(PlxBridge::kIntCsr, 2));
  s.controlWord = access_.ControlWord();
  s.dspInt = access_.DspIntPending();
  s.hint = access_.HintActive();
  s.badAccesses = access_.BadAccesses();
  s.unmappedDspAccesses = memory_->UnmappedAccesses();
  s.dspResets = dspResets_;
  s.accessTimeouts = access_.Timeouts();
  s.watchdogHolding = watchdog_.Holding();
  // The PLL state is reported only for a DM6424; other types show false.
  s.pllEnabled = IsDm6424() && dm6424_.PllEnabled();
  return s;
}

}  // namespace qboard
