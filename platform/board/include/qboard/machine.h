// A simulated machine: its boards placed in PCI slots, their windows on the bus and
// the PCI functions the PnP manager enumerates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qboard/board.h"
#include "qboard/machine_desc.h"
#include "qk/pnp.h"

namespace qboard {

// Bases the machine places board i at.
inline constexpr uint64_t kPortBlockBase = 0xC000;
inline constexpr uint64_t kPortBlockStride = 0x100;
inline constexpr uint64_t kMemoryBlockBase = 0xE0000000;
inline constexpr uint64_t kMemoryBlockStride = 0x01000000;
inline constexpr uint32_t kFirstIrq = 16;
inline constexpr uint32_t kVectorBase = 0x30;  // translated vector = kVectorBase + IRQ
inline constexpr uint32_t kDeviceIrql = 12;

class Machine {
 public:
  // Builds the boards of a description (normalised first); null with the reason in
  // *error when the description is not valid.
  static std::unique_ptr<Machine> Create(MachineDesc desc, std::string* error);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Maps every board's windows onto the machine's bus; false (nothing mapped) when a
  // window collides with one already there.
  bool Attach(std::string* error);
  void Detach();

  size_t BoardCount() const { return boards_.size(); }
  Board& GetBoard(size_t index) { return *boards_.at(index); }
  template <class T>
  T* BoardAs(size_t index) {
    return dynamic_cast<T*>(boards_.at(index).get());
  }
  std::vector<qk::PnpDevice> PnpDevices();

 private:
  Machine() = default;

  std::vector<std::unique_ptr<Board>> boards_;
  std::vector<BusWindow> mapped_;
};

}  // namespace qboard
