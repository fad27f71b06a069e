// QuillNX: the PLX bridge in front of the board logic's access port into the main DSP
// (a C6713, C6412 or DM6424 by dsptype), with the board's watchdog. BARs as QuillMX:
// bridge registers (128 bytes) and access port (32 bytes) as I/O ports, and with memory
// frames the same two again as memory. The DSP's HINT drives the bridge's LINT1 (and,
// for the edge-triggered variant, LINT2); the firmware's tick raises it.
//
// The DM6424 boots from the host: after its reset the boot ROM shows HINT and waits; the
// host loads L2, sets the boot address and completes the boot, and the ROM jumps to the
// boot address (the firmware starts when that is L2's start).
#pragma once

#include "qboard/board.h"
#include "qboard/dm6424_registers.h"
#include "qboard/nx_access_port.h"
#include "qboard/nx_watchdog.h"
#include "qboard/plx_bridge.h"

namespace qboard {

class NxBoard final : public Board {
 public:
  static constexpr uint64_t kAccessPortOffset = 0x80;      // in the board's port block
  static constexpr uint64_t kAccessMemoryOffset = 0x1000;  // in the board's memory block

  NxBoard(const BoardDesc& desc, const BoardPlacement& placement);
  ~NxBoard() override;

  std::vector<BusWindow> Windows() override;
  BoardStatus Status() const override;

  // The two regions, for tests that drive them without a bus.
  qk::BusRegion& BridgeRegion() { return bridgeRegion_; }
  qk::BusRegion& AccessPortRegion() { return accessRegion_; }

 private:
  class Region final : public qk::BusRegion {
   public:
    Region(NxBoard& board, bool bridge) : board_(board), bridge_(bridge) {}
    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

   private:
    NxBoard& board_;
    const bool bridge_;
  };

  class Port final : public DspHostPort {
   public:
    explicit Port(NxBoard& board) : board_(board) {}
    bool HostToDspIntPending() const override { return board_.access_.DspIntPending(); }
    void ClearHostToDspInt() override { board_.access_.ClearDspInt(); }
    void RaiseDspToHostInt() override;

   private:
    NxBoard& board_;
  };

  bool IsDm6424() const { return desc_.dspType == kDspTypeDM6424; }
  void ApplyFaults() override;
  bool InterruptWanted() const override { return plx_.InterruptOut(); }
  void LoadEeprom();
  void ResetDsp();
  void HostInterrupt();
  void BootComplete();
  // Brings the watchdog and the DSP's answering up to date; true when the watchdog has
  // just reset the DSP.
  bool Service();
  void WriteBridge(uint64_t offset, unsigned width, uint64_t value);

  PlxBridge plx_;
  Dm6424Registers dm6424_;
  NxAccessPort access_;
  NxWatchdog watchdog_;
  Port port_;
  Region bridgeRegion_;
  Region accessRegion_;
  int64_t stallUntilNs_ = 0;
  bool booted_ = false;  // DM6424: the boot ROM has jumped to the firmware
  uint64_t dspResets_ = 0;
};

}  // namespace qboard
