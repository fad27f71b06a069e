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

// The QuillNX watchdog: absent (control bit 3 always reads 1), armed (it holds the board
// in reset for two seconds when the firmware has not kicked it for one; kicks re-arm it),
// or stuck (once it fires, it never lets go).
enum class WatchdogMode : uint8_t { Absent, Armed, Stuck };

// Faults a scenario can inject; Inject applies a change to all of them at once.
struct BoardFaults {
  FirmwareFaults firmware;
  uint32_t plxChipId = 0x0FFFFFE1;  // what the bridge answers at offset 0
  bool eepromErased = false;        // the bridge EEPROM (MJ: the DSP's EEPROM) answers all ones
  bool stuckPciInterrupt = false;   // the interrupt stays active and enabled whatever is written
  bool littleEndianStuck = false;   // the host port's half-word order bit does not stick
  bool eepromBusy = false;          // MJ: the DSP's EEPROM interface never shows ready
  bool notHostBoot = false;         // MJ, DM6424: the DSP is not strapped for host boot
  // QuillNX: the DSP answers no access through the access port for this long from the
  // injection on. One-shot: taken when injected and then reset to 0.
  int64_t dspStallNs = 0;
  WatchdogMode watchdog = WatchdogMode::Absent;  // QuillNX
  bool pllMissing = false;   // DM6424: the PLL1 identification reads 0
  uint8_t bootError = 0;     // DM6424: the boot error field (4 bits) of the boot-complete register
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
  uint64_t dspResets = 0;            // times the DSP was reset
  uint32_t page = 0;                 // MJ: the window's page register
  uint64_t pageWrites = 0;           // MJ
  uint64_t accessTimeouts = 0;       // QuillNX: accesses the DSP did not answer in time
  bool watchdogHolding = false;      // QuillNX: the watchdog holds the board in reset
  bool pllEnabled = false;           // DM6424: PLL1 runs (its control bit 0)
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
