/*
 * Plays the board's side of the mailbox protocol over simulated DSP memory. The host drives it
 * through HostInterrupt: the first interrupt boots it, the second lets it continue, and each later
 * one swaps mailbox blocks. Incoming packets go to handlers by class, while Send queues replies
 * that WriteBlock later packs into the mailbox. Delayed steps and the periodic tick go through
 * Schedule, whose callbacks take the shared lock, so callers of the other state-changing methods
 * must already hold it.
 */
#include "qboard/firmware.h"

#include <algorithm>
#include <cstring>

#include "qboard/stream_faults.h"
#include "qk/clock.h"

namespace qboard {

namespace {
constexpr size_t kOutQueueLimit = 4u << 20;
constexpr size_t kUnhandledLogLimit = 64;
constexpr uint32_t kProcessorMarkMask = 0xF;
constexpr uint32_t kProcessorMark = 0xA;
}  // namespace

const char* FirmwareStateName(FirmwareState state) {
  switch (state) {
    case FirmwareState::Halted: return "halted";
    case FirmwareState::Starting: return "starting";
    case FirmwareState::WaitingContinue: return "waiting to continue";
    case FirmwareState::Continuing: return "continuing";
    case FirmwareState::Running: return "running";
    case FirmwareState::Refused: return "refused";
  }
  return "?";
}

// The mailbox takes the last 0x8000 bytes of L2: base 0 with size 0x40000 puts it at 0x38000. An
// l2Size below 0x8000 would wrap the address.
FirmwareLayout FirmwareLayoutFor(uint32_t l2Base, uint32_t l2Size) {
  FirmwareLayout l;
  l.l2Base = l2Base;
  l.fileStoreAddress = 0x80800000;
  l.fileStoreSize = 0x00400000;
  l.mailboxAddress = l2Base + l2Size - 0x8000;
  l.mailboxSize = 0x8000;
  return l;
}

FirmwareLayout C6713FirmwareLayout() { return FirmwareLayoutFor(kC6713L2Base, kC6713L2Size); }

void FirmwareContext::SendWords(uint8_t packetClass, uint8_t subClass, uint32_t resource,
                                std::span<const uint32_t> words) {
  Send(packetClass, subClass, resource,
       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes()));
}

Firmware::Firmware(std::mutex& lock, DspMemory& memory, DspHostPort& port, const BoardDesc& board,
                   FirmwareLayout layout, std::function<void()> afterAsync)
    : lock_(lock), memory_(memory), port_(port), board_(board), layout_(layout),
      afterAsync_(std::move(afterAsync)) {}

// Timer callbacks hold a raw this pointer and the destructor cancels nothing, so Shutdown has to
// come first.
Firmware::~Firmware() = default;

// One handler per class: a second registration replaces the first, whereas start and tick hooks
// add up and run in the order they were added.
void Firmware::OnPacket(uint8_t packetClass, PacketHandler handler) {
  handlers_[packetClass] = std::move(handler);
}
void Firmware::OnStart(FirmwareHook hook) { startHooks_.push_back(std::move(hook)); }
void Firmware::OnTick(FirmwareHook hook) { tickHooks_.push_back(std::move(hook)); }

void Firmware::Shutdown() {
  std::vector<uint64_t> ids;
  {
    std::lock_guard g(lock_);
    stopping_ = true;
    for (const auto& [token, id] : timers_) ids.push_back(id);
    timers_.clear();
  }
  // Cancelled outside the lock, because the callbacks take it themselves. One that is already
  // waiting for the lock then sees stopping_ and does nothing.
  for (uint64_t id : ids) qk::ClockCancel(id);
}

// Call with lock_ held. It is not taken here because Tick reschedules itself from inside a
// callback that already owns it. Holding it also keeps an early callback from erasing its token
// before the last line has stored it.
void Firmware::Schedule(int64_t delayNs, std::function<void()> fn) {
  if (stopping_) return;
  const uint64_t token = nextToken_++;
  const uint64_t epoch = epoch_;
  const uint64_t id = qk::ClockSchedule(delayNs, [this, token, epoch, fn = std::move(fn)] {
    {
      std::lock_guard g(lock_);
      timers_.erase(token);
      // This leaves the whole lambda, so a stale timer skips afterAsync_ too. Otherwise
      // afterAsync_ runs once the lock is released.
      if (stopping_ || epoch != epoch_) return;
      fn();
    }
    afterAsync_();
  });
  timers_[token] = id;
}

// Pending timers are not cancelled: the new epoch makes them return without effect when they fire.
// Handlers, hooks, faults, counters and the unhandled log survive a reset.
void Firmware::Reset() {
  ++epoch_;
  state_ = FirmwareState::Halted;
  outQueue_.clear();
  outQueueBytes_ = 0;
  handle_ = 0;
  sdramTest_ = false;
}

void Firmware::Fail(std::string text) { stats_.lastError = std::move(text); }

void Firmware::HostInterrupt() {
  if (faults_.holdDspInt) return;
  switch (state_) {
    case FirmwareState::Halted:
      state_ = FirmwareState::Starting;
      if (faults_.startDelayNs > 0) {
        Schedule(faults_.startDelayNs, [this] { FinishStart(); });
      } else {
        FinishStart();
      }
      break;
    case FirmwareState::WaitingContinue:
      state_ = FirmwareState::Continuing;
      if (faults_.continueDelayNs > 0) {
        Schedule(faults_.continueDelayNs, [this] { FinishContinue(); });
      } else {
        FinishContinue();
      }
      break;
    case FirmwareState::Running:
      Exchange();
      break;
    // An interrupt during a delayed step is dropped, not remembered. Refused is left only through
    // Reset.
    case FirmwareState::Starting:
    case FirmwareState::Continuing:
    case FirmwareState::Refused:
      break;
  }
}

// Reads the word the host left in L2. Its low four bits must be 0xA, the next four give the handle
// and bit 8 asks for the SDRAM test: 0x12A means handle 2 with the test.
void Firmware::FinishStart() {
  processorWord_ = memory_.Read32(layout_.l2Base + kProcessorWordOffset);
  if ((processorWord_ & kProcessorMarkMask) != kProcessorMark) {
    state_ = FirmwareState::Refused;
    Fail("no processor-number word: nothing to run");
    return;
  }
  handle_ = (processorWord_ >> 4) & 0xF;
  sdramTest_ = (processorWord_ & 0x100) != 0;
  // The SDRAM refusal applies only if the host asked for the test; without bit 8 the boot goes on.
  const bool sdramFails = faults_.refuseBoot == BootRefusal::SdramTest && sdramTest_;
  if (sdramFails || faults_.refuseBoot == BootRefusal::UnknownBoard) {
    memory_.Write32(layout_.l2Base + kBootRecordOffset, sdramFails ? kMagicSdramFailed : kMagicUnknownBoard);
  }
  // A silent refusal writes no boot record. No refusal clears the host interrupt.
  if (sdramFails || faults_.refuseBoot == BootRefusal::UnknownBoard ||
      faults_.refuseBoot == BootRefusal::Silent) {
    state_ = FirmwareState::Refused;
    Fail("boot refused");
    return;
  }
  const FileStoreInfo info{layout_.fileStoreAddress, layout_.fileStoreSize};
  // The record is in memory before the interrupt is cleared, so a host that waits for the clear
  // finds it complete.
  memory_.Write(layout_.l2Base + kBootRecordOffset,
                std::span(reinterpret_cast<const uint8_t*>(&info), sizeof info));
  state_ = FirmwareState::WaitingContinue;
  port_.ClearHostToDspInt();
}

void Firmware::FinishContinue() {
  const MailboxConfig config{layout_.mailboxAddress, layout_.mailboxSize, processorWord_};
  // Overwrites the file store record at the same offset, so the host must have read that one
  // before it sends the continue interrupt.
  memory_.Write(layout_.l2Base + kBootRecordOffset,
                std::span(reinterpret_cast<const uint8_t*>(&config), sizeof config));
  state_ = FirmwareState::Running;
  stats_.ticks = 0;
  ++stats_.boots;
  // Start hooks run before WriteBlock, so packets they send can travel in the very first block.
  for (auto& hook : startHooks_) hook(*this);
  WriteBlock();
  port_.ClearHostToDspInt();
  Schedule(layout_.tickPeriodNs, [this] { Tick(); });
}

// Both directions share one mailbox, so the host's block must be read before the board's block
// overwrites it. Replies queued by handlers during the read can leave in the same exchange.
void Firmware::Exchange() {
  ++stats_.exchanges;
  TakeHostBlock();
  WriteBlock();
  port_.ClearHostToDspInt();
}

void Firmware::TakeHostBlock() {
  const uint32_t n = memory_.Read32(layout_.mailboxAddress);
  // The length word does not count itself, so a 0x8000 byte mailbox carries at most 32764 bytes.
  // Zero is valid and means no packets.
  if (n > layout_.mailboxSize - 4 || n % 4 != 0) {
    ++stats_.badBlocks;
    Fail("host block length " + std::to_string(n) + " refused");
    return;
  }
  std::vector<uint8_t> block(n);
  memory_.Read(layout_.mailboxAddress + 4, block);
  uint32_t offset = 0;
  while (offset < n) {
    PacketHeader header;
    if (n - offset < kPacketHeaderSize) {
      ++stats_.badPackets;
      Fail("host block ends inside a packet header");
      return;
    }
    std::memcpy(&header, block.data() + offset, sizeof header);
    // A bad size makes the next packet's start unknown, so the rest of the block is dropped.
    // Packets already dispatched stand.
    if (header.size < kPacketHeaderSize || header.size > n - offset || header.size > kMaxPacketSize) {
      ++stats_.badPackets;
      Fail("host packet size " + std::to_string(header.size) + " at offset " + std::to_string(offset));
      return;
    }
    // The payload points into the local block and is valid only during the handler call; the
    // unhandled log makes its own copy.
    Dispatch(Packet{header, std::span<const uint8_t>(block.data() + offset + kPacketHeaderSize,
                                                     header.size - kPacketHeaderSize)});
    offset += Round4(header.size);
  }
}

void Firmware::Dispatch(const Packet& packet) {
  ++stats_.packetsIn;
  auto it = handlers_.find(packet.header.packetClass);
  if (it != handlers_.end()) {
    it->second(*this, packet);
    return;
  }
  ++stats_.unhandledPackets;
  unhandled_.push_back({packet.header, {packet.payload.begin(), packet.payload.end()}});
  if (unhandled_.size() > kUnhandledLogLimit) unhandled_.pop_front();
}

void Firmware::Send(uint8_t packetClass, uint8_t subClass, uint32_t resource,
                    std::span<const uint8_t> payload) {
  const size_t size = kPacketHeaderSize + payload.size();
  // A packet larger than an empty mailbox could never leave and would block the queue behind it,
  // so it is refused here.
  if (size > kMaxBoardPacketSize || size > layout_.mailboxSize - 4 || outQueueBytes_ + size > kOutQueueLimit) {
    ++stats_.droppedPackets;
    Fail("packet of " + std::to_string(size) + " bytes not sent");
    return;
  }
  std::vector<uint8_t> packet = EncodePacket(packetClass, subClass, resource, handle_, payload);
  outQueueBytes_ += packet.size();
  outQueue_.push_back(std::move(packet));
}

// Queued packets as many as fit (at most 2047), then the bytes of an injected stream fault.
void Firmware::WriteBlock() {
  FaultBytes fault = StreamFaultBytes(faults_.nextBlock, handle_);
  faults_.nextBlock = StreamFault::None;
  // A fault too large for the mailbox is discarded, yet it has already been used up.
  if (fault.bytes.size() > layout_.mailboxSize - 4) fault = {};
  const size_t room = layout_.mailboxSize - fault.bytes.size();
  const uint32_t maxPackets = kMaxBoardPackets - std::min(fault.packets, kMaxBoardPackets);
  std::vector<uint8_t> block(4, 0);
  // Stops at the first packet that does not fit instead of trying smaller ones behind it, which
  // keeps the sending order.
  for (uint32_t taken = 0; taken < maxPackets && !outQueue_.empty() && block.size() + outQueue_.front().size() <= room;
       ++taken) {
    const auto& packet = outQueue_.front();
    block.insert(block.end(), packet.begin(), packet.end());
    outQueueBytes_ -= packet.size();
    outQueue_.pop_front();
    ++stats_.packetsOut;
  }
  block.insert(block.end(), fault.bytes.begin(), fault.bytes.end());
  uint32_t n = uint32_t(block.size() - 4);
  // Only the length word is falsified. The packets are in memory but have already left the queue,
  // so they are not sent again.
  if (faults_.corruptNextBlock) {
    faults_.corruptNextBlock = false;
    n = faults_.corruptBlockLength;
  }
  std::memcpy(block.data(), &n, 4);
  memory_.Write(layout_.mailboxAddress, block);
}

void Firmware::Tick() {
  if (state_ != FirmwareState::Running) return;
  // With ticks stopped the timer still rearms, so clearing the fault resumes them. Packets from
  // tick hooks stay queued until the host's next interrupt fetches them.
  if (!faults_.stopTick) {
    ++stats_.ticks;
    for (auto& hook : tickHooks_) hook(*this);
    port_.RaiseDspToHostInt();
  }
  Schedule(layout_.tickPeriodNs, [this] { Tick(); });
}

FirmwareStats Firmware::Stats() const {
  FirmwareStats s = stats_;
  s.state = state_;
  s.handle = handle_;
  s.sdramTestRequested = sdramTest_;
  s.queuedPackets = outQueue_.size();
  return s;
}

std::vector<Firmware::LoggedPacket> Firmware::UnhandledLog() const {
  return {unhandled_.begin(), unhandled_.end()};
}

}  // namespace qboard
