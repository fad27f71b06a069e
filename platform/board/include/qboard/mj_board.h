// QuillMW, QuillMK and QuillMR: a C6412 straight on the PCI bus through its own PCI port.
// BARs: the port's 16 I/O registers, the paged 4 MB window into DSP memory and the 8 MB
// frame of the DSP's peripheral registers (at +0x800000 in the board's memory block).
// The firmware's tick raises the DSP's interrupt request, which the status register
// latches and, unmasked, drives onto the interrupt line.
#pragma once

#include "qboard/board.h"
#include "qboard/mj_pci_port.h"

namespace qboard {

class MjBoard final : public Board {
 public:
  static constexpr uint64_t kRegisterFrameOffset = 0x800000;  // in the board's memory block

  MjBoard(const BoardDesc& desc, const BoardPlacement& placement);
  ~MjBoard() override;

  std::vector<BusWindow> Windows() override;
  BoardStatus Status() const override;

  // The three regions, for tests that drive them without a bus.
  qk::BusRegion& IoRegion() { return ioRegion_; }
  qk::BusRegion& WindowRegion() { return windowRegion_; }
  qk::BusRegion& RegisterRegion() { return registerRegion_; }

 private:
  enum class Frame { Io, Window, Registers };

  class Region final : public qk::BusRegion {
   public:
    Region(MjBoard& board, Frame frame) : board_(board), frame_(frame) {}
    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

   private:
    MjBoard& board_;
    const Frame frame_;
  };

  class Port final : public DspHostPort {
   public:
    explicit Port(MjPciPort& pci) : pci_(pci) {}
    bool HostToDspIntPending() const override { return pci_.DspIntPending(); }
    void ClearHostToDspInt() override { pci_.ClearDspInt(); }
    void RaiseDspToHostInt() override { pci_.RaiseInterrupt(); }

   private:
    MjPciPort& pci_;
  };

  void ApplyFaults() override;
  bool InterruptWanted() const override { return pci_.InterruptOut(); }
  void LoadEeprom();

  MjPciPort pci_;
  Port port_;
  Region ioRegion_;
  Region windowRegion_;
  Region registerRegion_;
  uint64_t dspResets_ = 0;
};

}  // namespace qboard
