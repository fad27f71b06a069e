// The monitored PBX behind a board's ISDNM lines. Each ISDNM line carries the traffic of one
// PBX line; the firmware sends it to the host as class-'I' packets, each holding one ISDN
// stream record of the line:
//
//   line packet  {0xDC00, handle, line, n, 0x1002, direction << 8 | length, bytes two a word,
//                 the earlier byte high}   direction 0x10 ATS (exchange to set), 0x80 TA
//   line set-up  {0xDC00, handle, first line, 2, 0x1111, channels per line << 8 | protocol code}
//
// A replay is a timed packet list (a script of tests/data): it starts on the firmware's next
// tick, and each packet goes out on the first tick at or after its time. Lines are the board's
// line numbers, as the driver numbers them from the resource map. The PBX's lines come in
// groups of four from the first line of each ISDNM module; a set-up names its group's first line.
//
// All of it runs under the board's lock: from tests through Board::WithFirmware, and through
// the scenario calls below.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "qboard/board.h"
#include "qboard/firmware.h"
#include "qboard/packet_script.h"

namespace qboard {

inline constexpr uint16_t kIsdnmLinePacket = 0x1002;
inline constexpr uint16_t kIsdnmLineSetUp = 0x1111;
inline constexpr uint8_t kIsdnmFromExchange = 0x10;
inline constexpr uint8_t kIsdnmFromSet = 0x80;
inline constexpr uint32_t kIsdnmGroupLines = 4;

std::vector<uint16_t> IsdnmPacketRecord(uint16_t handle, uint16_t line, const TimedPacket& packet);
std::vector<uint16_t> IsdnmSetUpRecord(uint16_t handle, uint16_t firstLine, uint8_t channelsPerLine,
                                       uint8_t protocolCode);

class IsdnmLines {
 public:
  explicit IsdnmLines(FirmwareContext& ctx);

  // The board's ISDNM line numbers, in order.
  const std::vector<uint32_t>& Lines() const { return lines_; }
  bool IsIsdnmLine(uint32_t line) const { return resources_.count(line) != 0; }
  // Why the line is not an ISDNM line of the board.
  std::string LineError(uint32_t line) const;
  // The first line of the line's group of four; the line must be an ISDNM line.
  uint32_t GroupStart(uint32_t line) const;

  // Starts a replay on a line, in place of the packets still waiting there; false with the
  // reason (nothing changes) for a line that is not an ISDNM line or a bad packet list.
  bool Replay(uint32_t line, std::vector<TimedPacket> packets, std::string* error);
  // Sends the set-up record of the line's group at once.
  bool SetUp(FirmwareContext& ctx, uint32_t line, uint8_t channelsPerLine, uint8_t protocolCode,
             std::string* error);
  size_t Waiting(uint32_t line) const;  // packets of the line's replay not sent yet
  uint64_t Sent() const { return sent_; }

  // One firmware tick of tickPeriodNs.
  void Tick(FirmwareContext& ctx, int64_t tickPeriodNs);

 private:
  struct ReplayState {
    std::deque<TimedPacket> packets;
    bool started = false;
    int64_t elapsedNs = 0;  // script time of this tick
  };
  void Send(FirmwareContext& ctx, uint32_t line, const std::vector<uint16_t>& record);

  std::vector<uint32_t> lines_;
  std::map<uint32_t, uint32_t> resources_;   // line -> interface address
  std::map<uint32_t, uint32_t> groupStart_;  // line -> first line of its group
  std::map<uint32_t, ReplayState> replays_;
  uint64_t sent_ = 0;
};

// Installs the PBX on a firmware whose board has ISDNM lines.
void InstallIsdnmLines(Firmware& fw);

// Scenario calls; false with the reason in *error.
bool IsdnmCheckLine(Board& board, uint32_t line, std::string* error);
bool IsdnmReplay(Board& board, uint32_t line, std::vector<TimedPacket> packets, std::string* error);
bool IsdnmSetUp(Board& board, uint32_t line, uint8_t channelsPerLine, uint8_t protocolCode, std::string* error);

}  // namespace qboard
