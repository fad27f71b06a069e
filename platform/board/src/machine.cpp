/*
 * Builds the boards of a machine from its description and puts their windows on the bus. Create
 * checks the description first and then gives each board a place worked out from its slot. Attach
 * maps all windows or none, and Detach takes them off again.
 */
#include "qboard/machine.h"

#include "qboard/mj_board.h"
#include "qboard/mx_board.h"
#include "qboard/nx_board.h"

namespace qboard {

namespace {

BoardPlacement Place(const BoardDesc& desc, uint32_t slot) {
  BoardPlacement p;
  p.slot = slot;
  p.portBase = kPortBlockBase + slot * kPortBlockStride;
  p.memoryBase = kMemoryBlockBase + slot * kMemoryBlockStride;
  // An irq of 0 means none was chosen, and the slot then picks one: slot 2 gets kFirstIrq + 2.
  p.irq = desc.irq ? desc.irq : kFirstIrq + slot;
  p.vector = kVectorBase + p.irq;
  p.irql = kDeviceIrql;
  return p;
}

std::unique_ptr<Board> Build(const BoardDesc& desc, const BoardPlacement& placement) {
  switch (FamilyOf(desc.model)) {
    case BoardFamily::MX: return std::make_unique<MxBoard>(desc, placement);
    case BoardFamily::NX: return std::make_unique<NxBoard>(desc, placement);
    case BoardFamily::MJ: break;
  }
  return std::make_unique<MjBoard>(desc, placement);
}

}  // namespace

std::unique_ptr<Machine> Machine::Create(MachineDesc desc, std::string* error) {
  const std::string problem = NormaliseMachine(desc);
  if (!problem.empty()) {
    if (error) *error = problem;
    return nullptr;
  }
  std::unique_ptr<Machine> m(new Machine);
  for (uint32_t slot = 0; slot < desc.boards.size(); ++slot) {
    m->boards_.push_back(Build(desc.boards[slot], Place(desc.boards[slot], slot)));
  }
  return m;
}

Machine::~Machine() {
  // The windows come off the bus before the boards behind them shut down.
  Detach();
  for (auto& b : boards_) b->Shutdown();
}

bool Machine::Attach(std::string* error) {
  // mapped_ also serves as the attached mark, so a second Attach does nothing.
  if (!mapped_.empty()) return true;
  for (auto& b : boards_) {
    for (const BusWindow& w : b->Windows()) {
      if (!qk::BusMapRegion(w.space, w.base, w.length, w.region)) {
        if (error) *error = "bus window at " + std::to_string(w.base) + " collides";
        // Undoes the windows mapped so far. The one that collided is not in mapped_, so the region
        // it ran into is left alone.
        Detach();
        return false;
      }
      mapped_.push_back(w);
    }
  }
  return true;
}

void Machine::Detach() {
  for (const BusWindow& w : mapped_) qk::BusUnmapRegion(w.space, w.base);
  mapped_.clear();
}

std::vector<qk::PnpDevice> Machine::PnpDevices() {
  std::vector<qk::PnpDevice> devices;
  for (auto& b : boards_) devices.push_back(b->PnpDevice());
  return devices;
}

}  // namespace qboard
