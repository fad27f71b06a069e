// One simulated board: its bus windows, its PnP identity, its interrupt line and the
// scenario calls that tests (and the machine host's console) use to drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "qboard/firmware.h"
#include "qboard/irq_line.h"
#include "qboard/machine_desc.h"
#include "qk/bus.h"
#include "qk/pnp.h"

namespace qboard {

// Where the machine put a board: its PCI slot, the bases its BARs are placed from,
// and its interrupt.
struct BoardPlacement {
  uint32_t slot = 0;
  uint64_t portBase = 0;
  uint64_t memoryBase = 0;
  uint32_t irq = 0;     // raw interrupt line
  uint32_t vector = 0;  // translated vector: the line's name on the machine's bus
  uint32_t irql = 0;    // translated device IRQL
};

// One BAR: a region of the board mapped into port or memory space.
struct BusWindow {
  qk::BusSpace space;
  uint64_t base;
  uint64_t length;
  qk::BusRegion* region;
};

// Faults a scenario can inject; Inject applies a change to all of them at once.
struct BoardFaults {
  FirmwareFaults firmware;
  uint32_t plxChipId = 0x0FFFFFE1;  // what the bridge answers at offset 0
  bool eepromErased = false;        // the bridge EEPROM answers all ones
  bool stuckPciInterrupt = false;   // the interrupt stays active and enabled whatever is written
  bool littleEndianStuck = false;   // the host port's half-word order bit does not stick
};

struct BoardStatus {
  FirmwareStats firmware;
  bool interruptAsserted = false;  // the line as driven onto the bus
  uint64_t interruptAssertions = 0;
  bool localReset = false;         // the DSP's local bus is held in reset
  uint32_t busDescriptor0 = 0;     // bridge 0x28
  uint32_t busDescriptor1 = 0;     // bridge 0x2C
  uint16_t intCsr = 0;             // bridge 0x4C
  uint16_t controlWord = 0;        // board control word
  bool dspInt = false;
  bool hint = false;
  uint64_t badAccesses = 0;         // accesses the board does not decode
  uint64_t unmappedDspAccesses = 0;  // DSP accesses outside its memory
};

class Board {
 public:
  // memory: the DSP's memory, for boards that have a hardware model.
  Board(const BoardDesc& desc, const BoardPlacement& placement, std::unique_ptr<DspMemory> memory = nullptr);
  virtual ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardDesc& Desc() const { return desc_; }
  const BoardPlacement& Placement() const { return placement_; }
  // Whether the board's family has a hardware model yet; an unmodelled board still
  // enumerates, but every access reads all ones.
  virtual bool Modelled() const { return true; }

  virtual std::vector<BusWindow> Windows() = 0;
  qk::PnpDevice PnpDevice();

  // Scenario.
  void Inject(const std::function<void(BoardFaults&)>& change);
  virtual BoardStatus Status() const = 0;
  std::vector<uint8_t> ReadDsp(uint32_t address, size_t bytes) const;
  void WriteDsp(uint32_t address, std::span<const uint8_t> data);
  // Runs fn on the firmware model under the board lock (registering handlers, sending
  // packets, reading its counters); false for a board without one.
  bool WithFirmware(const std::function<void(Firmware&)>& fn);

  // Stops the board's timers; the machine calls it before the board goes away.
  void Shutdown();

 protected:
  virtual void ApplyFaults() = 0;  // under the lock
  virtual bool InterruptWanted() const = 0;  // under the lock
  void SyncInterrupt();  // without the lock

  const BoardDesc desc_;
  const BoardPlacement placement_;
  mutable std::mutex mutex_;
  BoardFaults faults_;
  std::unique_ptr<DspMemory> memory_;
  std::unique_ptr<Firmware> firmware_;
  IrqLine irq_;
};

}  // namespace qboard
