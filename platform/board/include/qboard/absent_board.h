// A board whose family has no hardware model yet: it enumerates with its PCI identity
// and the BARs of its family, and every access reads all ones, as an empty slot would.
#pragma once

#include "qboard/board.h"

namespace qboard {

class AbsentBoard final : public Board {
 public:
  AbsentBoard(const BoardDesc& desc, const BoardPlacement& placement);

  bool Modelled() const override { return false; }
  std::vector<BusWindow> Windows() override;
  BoardStatus Status() const override;

 private:
  class Region final : public qk::BusRegion {
   public:
    uint64_t Read(uint64_t, unsigned width) override { return ~uint64_t(0) >> (64 - 8 * width); }
    void Write(uint64_t, unsigned, uint64_t) override {}
  };

  void ApplyFaults() override {}
  bool InterruptWanted() const override { return false; }

  Region region_;
};

}  // namespace qboard
