#include "qboard/absent_board.h"

namespace qboard {

namespace {
// The DSP's own PCI port on MJ boards: register ports, the paged DSP window and the
// DSP peripheral frame.
constexpr uint64_t kMjPortSize = 16;
constexpr uint64_t kMjWindowSize = 0x400000;
constexpr uint64_t kMjRegisterSize = 0x800000;
constexpr uint64_t kMjRegisterOffset = 0x800000;
// PLX-bridged boards: bridge registers and the DSP access port.
constexpr uint64_t kPlxSize = 128;
constexpr uint64_t kAccessPortSize = 32;
constexpr uint64_t kAccessPortOffset = 0x80;
constexpr uint64_t kAccessMemoryOffset = 0x1000;
}  // namespace

AbsentBoard::AbsentBoard(const BoardDesc& desc, const BoardPlacement& placement)
    : Board(desc, placement) {}

std::vector<BusWindow> AbsentBoard::Windows() {
  const uint64_t port = placement_.portBase;
  const uint64_t mem = placement_.memoryBase;
  if (FamilyOf(desc_.model) == BoardFamily::MJ) {
    return {{qk::BusSpace::Port, port, kMjPortSize, &region_},
            {qk::BusSpace::Memory, mem, kMjWindowSize, &region_},
            {qk::BusSpace::Memory, mem + kMjRegisterOffset, kMjRegisterSize, &region_}};
  }
  std::vector<BusWindow> w{{qk::BusSpace::Port, port, kPlxSize, &region_},
                           {qk::BusSpace::Port, port + kAccessPortOffset, kAccessPortSize, &region_}};
  if (desc_.memoryFrames) {
    w.push_back({qk::BusSpace::Memory, mem, kPlxSize, &region_});
    w.push_back({qk::BusSpace::Memory, mem + kAccessMemoryOffset, kAccessPortSize, &region_});
  }
  return w;
}

BoardStatus AbsentBoard::Status() const { return {}; }

}  // namespace qboard
