// The DSP firmware model. It runs no DSP code: what the host loads is kept in DSP
// memory, and this model plays the firmware's part of the protocol.
//
// Boot: halted after reset. The host's first DSPINT starts it: it reads the
// processor-number word at L2 + 520 (0xA in bits 3-0, the board handle in 7-4, the
// SDRAM-test request in bit 8), publishes FileStoreInfo at L2 + 512 and clears DSPINT.
// The second DSPINT makes it publish MailboxConfig there, write its first block into
// the mailbox and clear DSPINT again; from then on it runs.
//
// Running: each DSPINT hands it the mailbox. It reads the host's block {u32 n, n bytes
// of packets}, hands each packet to the handler registered for its class, then writes
// its own block of queued packets (as many as fit) and clears DSPINT. Every 10 ms it
// runs the tick hooks and raises its interrupt to the host.
//
// All methods run under the board's lock; handlers and hooks are called with it held.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "qboard/dsp_host_port.h"
#include "qboard/dsp_memory.h"
#include "qboard/firmware_faults.h"
#include "qboard/machine_desc.h"
#include "qboard/packet.h"

namespace qboard {

enum class FirmwareState { Halted, Starting, WaitingContinue, Continuing, Running, Refused };
const char* FirmwareStateName(FirmwareState state);

// Where the firmware keeps its file store and mailbox.
struct FirmwareLayout {
  uint32_t l2Base = 0;
  uint32_t fileStoreAddress = 0;
  uint32_t fileStoreSize = 0;
  uint32_t mailboxAddress = 0;
  uint32_t mailboxSize = 0;
  int64_t tickPeriodNs = 10'000'000;
};
// The file store in external memory at 0x80800000 (all three DSPs have it at 0x80000000),
// the mailbox in the last 32 KB of L2.
FirmwareLayout FirmwareLayoutFor(uint32_t l2Base, uint32_t l2Size);
FirmwareLayout C6713FirmwareLayout();

struct FirmwareStats {
  FirmwareState state = FirmwareState::Halted;
  uint32_t handle = 0;
  bool sdramTestRequested = false;
  uint64_t boots = 0;      // times it reached Running
  uint64_t exchanges = 0;  // host blocks taken
  uint64_t packetsIn = 0;
  uint64_t packetsOut = 0;
  uint64_t unhandledPackets = 0;
  uint64_t badBlocks = 0;    // host blocks refused whole (length word)
  uint64_t badPackets = 0;   // malformed packets (the rest of their block is dropped)
  uint64_t droppedPackets = 0;  // outgoing packets dropped when the queue was full
  uint64_t ticks = 0;
  size_t queuedPackets = 0;
  std::string lastError;
};

// What packet handlers and hooks may do.
class FirmwareContext {
 public:
  virtual ~FirmwareContext() = default;
  // Queues a packet for the host; resource goes into the address words with the handle.
  virtual void Send(uint8_t packetClass, uint8_t subClass, uint32_t resource,
                    std::span<const uint8_t> payload) = 0;
  void SendWords(uint8_t packetClass, uint8_t subClass, uint32_t resource,
                 std::span<const uint32_t> words);
  virtual const BoardDesc& Board() const = 0;
  virtual uint32_t Handle() const = 0;
  virtual bool SdramTestRequested() const = 0;
  virtual uint64_t TickCount() const = 0;
  virtual DspMemory& Memory() = 0;
};

using PacketHandler = std::function<void(FirmwareContext&, const Packet&)>;
using FirmwareHook = std::function<void(FirmwareContext&)>;

class Firmware final : public FirmwareContext {
 public:
  // lock: the board's lock, taken by timer callbacks; afterAsync runs after a timer
  // callback without the lock (the board brings its interrupt line up to date there).
  Firmware(std::mutex& lock, DspMemory& memory, DspHostPort& port, const BoardDesc& board,
           FirmwareLayout layout, std::function<void()> afterAsync);
  ~Firmware() override;

  // Packet handlers by class; a later registration for a class replaces the earlier one.
  void OnPacket(uint8_t packetClass, PacketHandler handler);
  void OnStart(FirmwareHook hook);  // on reaching Running, before the first block is written
  void OnTick(FirmwareHook hook);

  void Reset();          // the DSP's reset: halted, pending work dropped
  void HostInterrupt();  // the host raised DSPINT
  void Shutdown();       // cancels the timers; call without the lock before destruction

  FirmwareFaults& Faults() { return faults_; }
  FirmwareLayout& Layout() { return layout_; }  // a test may move the records it publishes
  FirmwareStats Stats() const;
  // The last packets that no handler took, oldest first.
  struct LoggedPacket {
    PacketHeader header;
    std::vector<uint8_t> payload;
  };
  std::vector<LoggedPacket> UnhandledLog() const;
  // The state of a model that lives with this firmware (such as the far ends behind its
  // lines), made from the firmware on first use; resets leave it.
  template <class T>
  T& Model() {
    std::shared_ptr<void>& slot = models_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(static_cast<FirmwareContext&>(*this));
    return *static_cast<T*>(slot.get());
  }

  // FirmwareContext
  void Send(uint8_t packetClass, uint8_t subClass, uint32_t resource,
            std::span<const uint8_t> payload) override;
  const BoardDesc& Board() const override { return board_; }
  uint32_t Handle() const override { return handle_; }
  bool SdramTestRequested() const override { return sdramTest_; }
  uint64_t TickCount() const override { return stats_.ticks; }
  DspMemory& Memory() override { return memory_; }

 private:
  void Schedule(int64_t delayNs, std::function<void()> fn);
  void FinishStart();
  void FinishContinue();
  void Exchange();
  void TakeHostBlock();
  void Dispatch(const Packet& packet);
  void WriteBlock();
  void Tick();
  void Fail(std::string text);

  std::mutex& lock_;
  DspMemory& memory_;
  DspHostPort& port_;
  const BoardDesc& board_;
  FirmwareLayout layout_;
  std::function<void()> afterAsync_;

  FirmwareFaults faults_;
  FirmwareStats stats_;
  FirmwareState state_ = FirmwareState::Halted;
  uint32_t handle_ = 0;
  bool sdramTest_ = false;
  uint32_t processorWord_ = 0;

  std::map<uint8_t, PacketHandler> handlers_;
  std::vector<FirmwareHook> startHooks_;
  std::vector<FirmwareHook> tickHooks_;

  std::deque<std::vector<uint8_t>> outQueue_;  // whole packets, padded to 4 bytes
  size_t outQueueBytes_ = 0;
  std::deque<LoggedPacket> unhandled_;
  std::map<std::type_index, std::shared_ptr<void>> models_;

  uint64_t epoch_ = 0;  // advanced by Reset: callbacks of an older epoch do nothing
  bool stopping_ = false;
  uint64_t nextToken_ = 0;
  std::map<uint64_t, uint64_t> timers_;  // token -> clock id, for Shutdown
};

}  // namespace qboard
