// The E1 firmware and the far-end switch behind each E1 trunk of a board. The host's class-10
// packets come as CCP messages: a payload head {length, sub-protocol, u16 0, u16 CRN, 0, type}
// and information items {length, type, data}.
//
// Every class-10 packet the firmware takes is kept in its log (Received()), so that tests see
// what the driver sent: the configuration messages to a trunk's control address and the call
// messages to its time slots. Each start of the firmware begins a new log.
//
// A trunk comes up (synchronised, then its D channel) on the tick after it got its
// signalling-system message. The switch answers the CCP messages as the network does:
//   SETUP to the trunk        SETUP ACKNOWLEDGE from the first idle time slot, with its time-slot
//                             item; on the tick after the last digits, ALERTING (or RELEASE
//                             cause 17 when the called party is busy); CONNECT when the called
//                             party answers (AnswerE1Line). No idle slot: RELEASE cause 34.
//   INFORMATION               more called digits
//   RELEASE                   RELEASE COMPLETE; the slot is idle
//   RESTART (trunk or slot)   every call of the trunk (or of the slot) ends; RESTART
//                             ACKNOWLEDGE from the trunk with the restart indication item
//                             (0 done, 1 failed)
// An incoming call (RingE1Line) is a SETUP from the slot with the called and calling numbers;
// the host's SETUP ACKNOWLEDGE gives it its CRN, ALERTING and CONNECT move it on. A far end
// that hangs up sends RELEASE with its cause and waits for RELEASE COMPLETE.
//
// Lines are the board's line numbers as the driver numbers them; trunks are numbered over all
// E1 modules of the board in map order. All of it runs under the board's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qboard/board.h"
#include "qboard/fault_commands.h"
#include "qboard/firmware.h"
#include "qboard/resource_map.h"

namespace qboard {

inline constexpr uint8_t kE1SubProtocolCcp = 1;
inline constexpr uint8_t kE1SubProtocolLine = 2;
inline constexpr uint8_t kE1SetUpAck = 0x0D;
inline constexpr uint8_t kE1Alerting = 0x01;
inline constexpr uint8_t kE1Setup = 0x05;
inline constexpr uint8_t kE1Connect = 0x07;
inline constexpr uint8_t kE1Restart = 0x46;
inline constexpr uint8_t kE1Release = 0x4D;
inline constexpr uint8_t kE1RestartAck = 0x4E;
inline constexpr uint8_t kE1ReleaseComplete = 0x5A;
inline constexpr uint8_t kE1Information = 0x7B;
inline constexpr uint8_t kE1ItemCalled = 1;
inline constexpr uint8_t kE1ItemCalling = 2;
inline constexpr uint8_t kE1ItemCause = 3;
inline constexpr uint8_t kE1ItemRestartIndication = 24;
inline constexpr uint8_t kE1ItemTimeSlot = 25;

// One class-10 packet the firmware took.
struct E1Message {
  uint32_t resource = 0;  // where it went: a trunk's control address or a time slot
  int trunk = -1;         // the trunk it concerns (over all E1 modules); -1: neither
  int line = -1;          // the time slot's line; -1 for a packet to the trunk
  uint8_t subProtocol = 0;
  uint8_t type = 0;
  uint16_t crn = 0;
  std::vector<uint8_t> payload;  // as many bytes as its length byte says (at most what came)

  // The data of the first item of the type (after its two head bytes); nullopt without one.
  std::optional<std::vector<uint8_t>> Item(uint8_t itemType) const;
};

struct E1TrunkView {
  uint32_t resource = 0;
  uint32_t firstLine = 0;
  uint32_t lines = 0;
  bool synchronised = false;
  bool dChannelUp = false;
  uint32_t signallingCode = 0;  // the last signalling-system message's code; 0 none
};

struct E1LineView {
  std::string state;  // "idle", "setup", "ringing back", "calling", "offered", "alerted", "connected", "releasing"
  uint16_t crn = 0;
  std::string called;
  std::string calling;
  uint32_t lastCause = 0;  // the cause of the last RELEASE the host sent
  bool busy = false;       // the called party of the next outgoing call is busy
};

class E1Trunks {
 public:
  explicit E1Trunks(FirmwareContext& ctx);

  void Restart(const BoardDesc& desc);  // the firmware started: every trunk down, every slot idle
  void TakePacket(FirmwareContext& ctx, const Packet& packet);
  void Tick(FirmwareContext& ctx);

  const std::vector<E1Message>& Received() const { return received_; }
  void ClearReceived() { received_.clear(); }
  size_t TrunkCount() const { return trunks_.size(); }
  std::optional<E1TrunkView> Trunk(uint32_t trunk) const;
  std::optional<E1LineView> Line(uint32_t line) const;
  std::string LineError(uint32_t line) const;  // why the line is not an E1 time slot

  // Scenario; false with the reason.
  CommandResult Ring(FirmwareContext& ctx, uint32_t line, std::string_view called, std::string_view calling);
  CommandResult Answer(FirmwareContext& ctx, uint32_t line);
  CommandResult HangUp(FirmwareContext& ctx, uint32_t line, uint8_t cause);
  CommandResult SendDigits(FirmwareContext& ctx, uint32_t line, std::string_view digits);
  CommandResult SetBusy(uint32_t line, bool busy);
  CommandResult SetSynchronised(FirmwareContext& ctx, uint32_t trunk, bool on);
  CommandResult SetDChannel(FirmwareContext& ctx, uint32_t trunk, bool up);
  CommandResult SetRestartFails(uint32_t trunk, bool fails);

 private:
  enum class SlotState { Idle, Setup, RingingBack, Calling, Offered, Alerted, Connected, Releasing };
  struct Slot {
    uint32_t line = 0;
    uint32_t resource = 0;
    uint32_t trunk = 0;
    uint32_t timeSlot = 0;
    SlotState state = SlotState::Idle;
    uint16_t crn = 0;
    std::string called;
    std::string calling;
    uint32_t lastCause = 0;
    bool busy = false;
    bool digitsWaiting = false;  // outgoing: digits came since the last tick
  };
  struct TrunkState {
    uint32_t resource = 0;
    uint32_t firstSlot = 0;  // index into slots_
    uint32_t slots = 0;
    bool synchronised = false;
    bool dChannelUp = false;
    bool comingUp = false;
    bool restartFails = false;
    uint32_t signallingCode = 0;
  };

  Slot* SlotOf(uint32_t line);
  Slot* SlotByResource(uint32_t resource);
  int TrunkByResource(uint32_t resource) const;
  void TakeCcp(FirmwareContext& ctx, const E1Message& m);
  void TakeTrunkSetup(FirmwareContext& ctx, const E1Message& m, TrunkState& trunk, uint32_t trunkIndex);
  void TakeSlotMessage(FirmwareContext& ctx, const E1Message& m, Slot& slot);
  void TakeRestart(FirmwareContext& ctx, const E1Message& m);
  void SendCcp(FirmwareContext& ctx, uint32_t resource, uint8_t type, uint16_t crn, const std::vector<uint8_t>& items,
               uint8_t subProtocol = kE1SubProtocolCcp);
  void SendLineStatus(FirmwareContext& ctx, const TrunkState& trunk, uint8_t type);
  void EndSlot(Slot& slot);

  std::vector<TrunkState> trunks_;
  std::vector<Slot> slots_;
  std::vector<E1Message> received_;
};

// Installs the E1 firmware on a firmware whose board has E1 trunks.
void InstallE1Trunks(Firmware& fw);

// Scenario calls on a board's E1 far ends, for tests and the console.
CommandResult RingE1Line(Board& board, uint32_t line, std::string_view called, std::string_view calling = {});
CommandResult AnswerE1Line(Board& board, uint32_t line);
CommandResult HangUpE1Line(Board& board, uint32_t line, uint8_t cause = 16);
CommandResult SendE1Digits(Board& board, uint32_t line, std::string_view digits);
CommandResult SetE1LineBusy(Board& board, uint32_t line, bool busy = true);
CommandResult SetE1TrunkSync(Board& board, uint32_t trunk, bool synchronised);
CommandResult SetE1DChannel(Board& board, uint32_t trunk, bool up);
CommandResult SetE1RestartFails(Board& board, uint32_t trunk, bool fails = true);
std::optional<E1LineView> ViewE1Line(Board& board, uint32_t line);
// The messages the board's E1 firmware took so far, oldest first.
std::vector<E1Message> E1Received(Board& board);
void ClearE1Received(Board& board);

// As console commands, in the shape of FaultCommands():
//   e1-ring BOARD LINE CALLED [CALLING]   the network offers a call on a time slot
//   e1-answer BOARD LINE                  the called party of an outgoing call answers
//   e1-hangup BOARD LINE [CAUSE]          the far end releases the call (cause 16)
//   e1-digits BOARD LINE DIGITS           more called digits of an incoming call
//   e1-busy BOARD LINE [on|off]           the called party of the next call is busy
//   e1-sync BOARD TRUNK [on|off]          the trunk gains or loses synchronisation
//   e1-dchannel BOARD TRUNK [on|off]      its D channel comes up or goes down
//   e1-restart-fail BOARD TRUNK [on|off]  its restarts fail
//   e1-lines BOARD                        the trunks and the calls on them
std::span<const FaultCommand> E1Commands();

}  // namespace qboard
