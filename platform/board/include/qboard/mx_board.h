// QuillMX: the PLX bridge in front of a C6713 reached through its host port.
// BARs: bridge registers (128 bytes) and host port (32 bytes) as I/O ports, and with
// memory frames the same two again as memory.
#pragma once

#include "qboard/board.h"
#include "qboard/mx_host_port.h"
#include "qboard/plx_bridge.h"

namespace qboard {

class MxBoard final : public Board {
 public:
  static constexpr uint64_t kHostPortOffset = 0x80;      // in the board's port block
  static constexpr uint64_t kHostMemoryOffset = 0x1000;  // in the board's memory block

  MxBoard(const BoardDesc& desc, const BoardPlacement& placement);
  ~MxBoard() override;

  std::vector<BusWindow> Windows() override;
  BoardStatus Status() const override;

  // The two regions, for tests that drive them without a bus.
  qk::BusRegion& BridgeRegion() { return bridgeRegion_; }
  qk::BusRegion& HostPortRegion() { return hostRegion_; }

 private:
  class Region final : public qk::BusRegion {
   public:
    Region(MxBoard& board, bool bridge) : board_(board), bridge_(bridge) {}
    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

   private:
    MxBoard& board_;
    const bool bridge_;
  };

  class Port final : public DspHostPort {
   public:
    explicit Port(MxBoard& board) : board_(board) {}
    bool HostToDspIntPending() const override { return board_.hpi_.DspIntPending(); }
    void ClearHostToDspInt() override { board_.hpi_.ClearDspInt(); }
    void RaiseDspToHostInt() override;

   private:
    MxBoard& board_;
  };

  void ApplyFaults() override;
  bool InterruptWanted() const override;
  void LoadEeprom();
  void WriteBridge(uint64_t offset, unsigned width, uint64_t value);

  PlxBridge plx_;
  MxHostPort hpi_;
  Port port_;
  Region bridgeRegion_;
  Region hostRegion_;
  uint64_t dspResets_ = 0;
};

}  // namespace qboard
