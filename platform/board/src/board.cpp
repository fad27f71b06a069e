/*
 * Describes a board to plug and play and gives callers locked access to its DSP memory, firmware
 * and injected faults. Inject and WithFirmware change state under mutex_, then release it and call
 * SyncInterrupt, whose callback takes it again to ask InterruptWanted. Both also carry the
 * firmware's faults between faults_ and the firmware model.
 */
#include "qboard/board.h"

#include <cstdio>

namespace qboard {

Board::Board(const BoardDesc& desc, const BoardPlacement& placement, std::unique_ptr<DspMemory> memory)
    : desc_(desc), placement_(placement), memory_(std::move(memory)), irq_(placement.vector, this) {}

Board::~Board() = default;

qk::PnpDevice Board::PnpDevice() {
  qk::PnpDevice d;
  char id[96];
  // The subsystem ID repeats the two IDs, device first: vendor 1234 and device 5678 give
  // PCI\VEN_1234&DEV_5678&SUBSYS_56781234&REV_01.
  std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_01", desc_.vendorId,
                desc_.deviceId, desc_.deviceId, desc_.vendorId);
  for (const char* p = id; *p; ++p) d.hardwareId.push_back(char16_t(*p));
  d.vendorId = desc_.vendorId;
  d.deviceId = desc_.deviceId;
  d.busNumber = 1;
  d.slotNumber = placement_.slot;
  const auto windows = Windows();
  // Ports go before memory whatever order Windows() uses; raw and translated are filled in step,
  // so the same index describes one resource in both.
  for (qk::BusSpace space : {qk::BusSpace::Port, qk::BusSpace::Memory}) {
    for (const BusWindow& w : windows) {
      if (w.space != space) continue;
      qk::PnpResource r{space == qk::BusSpace::Port ? qk::PnpResource::Kind::Port
                                                    : qk::PnpResource::Kind::Memory};
      r.start = w.base;
      r.length = w.length;
      d.raw.push_back(r);
      d.translated.push_back(r);
    }
  }
  qk::PnpResource raw{qk::PnpResource::Kind::Interrupt};
  raw.level = placement_.irq;
  raw.vector = placement_.irq;
  qk::PnpResource translated{qk::PnpResource::Kind::Interrupt};
  translated.level = placement_.irql;
  translated.vector = placement_.vector;
  d.raw.push_back(raw);
  d.translated.push_back(translated);
  return d;
}

void Board::Inject(const std::function<void(BoardFaults&)>& change) {
  {
    std::lock_guard g(mutex_);
    // Refreshed first, so that change starts from the firmware's current faults and the copy back
    // does not restore stale ones.
    if (firmware_) faults_.firmware = firmware_->Faults();
    change(faults_);
    if (firmware_) firmware_->Faults() = faults_.firmware;
    ApplyFaults();
  }
  SyncInterrupt();
}

// Without DSP memory the result still has the requested length, all zeros.
std::vector<uint8_t> Board::ReadDsp(uint32_t address, size_t bytes) const {
  std::vector<uint8_t> out(bytes);
  std::lock_guard g(mutex_);
  if (memory_) memory_->Read(address, out);
  return out;
}

void Board::WriteDsp(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard g(mutex_);
  if (memory_) memory_->Write(address, data);
}

bool Board::WithFirmware(const std::function<void(Firmware&)>& fn) {
  {
    std::lock_guard g(mutex_);
    if (!firmware_) return false;
    fn(*firmware_);
    faults_.firmware = firmware_->Faults();
  }
  SyncInterrupt();
  return true;
}

void Board::Shutdown() {
  if (firmware_) firmware_->Shutdown();
}

void Board::SyncInterrupt() {
  irq_.Sync([this] {
    std::lock_guard g(mutex_);
    return InterruptWanted();
  });
}

}  // namespace qboard
