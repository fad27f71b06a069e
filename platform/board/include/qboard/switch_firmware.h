// The firmware's switch program: what the host's SWITCH commands connect, kept so that tests
// can read the board's links, its conferences and its H.100 bus slots. The firmware answers
// none of these commands; it takes them and keeps the state they set.
//
// Commands (class 0, to the SWITCH; line numbers are the board's real lines):
//   {0xCA000003, 0, source, destination}          destination listens to source; source
//                                                 0xF0000 disconnects the destination
//   {0x85000002, conference, line}                line joins the board conference
//   {0x86000001, line}                            line leaves its board conference
//   {0x87000000, conference}                      the board conference closes
//   {0x8A << 24 | kind << 16, (stream << 8 | slot) << 16 | index}
//                                                 H.100 interface index: kind 0 receives
//                                                 from, 1 sends to (stream, slot); 2 and 3
//                                                 undo them
//   {0x8F......}                                  the H.100 clock mode word
//   {0x89010000} / {0x89000000}                   the H.100 terminator on / off
// Endpoints: line, line | 0x4000 (its ICOS output), resource | 0x8000 (a voice resource),
// conference | 0x1C000 (a conference mix).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "qboard/firmware.h"

namespace qboard {

inline constexpr uint32_t kSwitchEndpointNone = 0xF0000;

struct H100SlotLink {
  uint32_t stream = 0, slot = 0;
  bool operator==(const H100SlotLink&) const = default;
};

struct H100InterfaceState {
  std::optional<H100SlotLink> receive, send;
};

struct SwitchFirmwareStats {
  uint64_t links = 0, unlinks = 0, conferenceCommands = 0, h100Commands = 0;
  uint64_t badCommands = 0;  // too short, or an unknown H.100 link kind
};

class SwitchFirmware {
 public:
  SwitchFirmware() = default;
  explicit SwitchFirmware(FirmwareContext&) {}

  void Restart() { *this = SwitchFirmware{}; }
  // A class-0 packet; false when it is no switch command of the SWITCH.
  bool TakePacket(const Packet& packet);

  // The source endpoint the destination endpoint listens to; nullopt when none.
  std::optional<uint32_t> SourceOf(uint32_t destination) const;
  const std::map<uint32_t, uint32_t>& Links() const { return links_; }
  // The members of a board conference (empty when it has none).
  std::set<uint32_t> ConferenceMembers(uint32_t conference) const;
  // Conferences closed, in order.
  const std::vector<uint32_t>& ClosedConferences() const { return closed_; }
  // The H.100 interface by its bus index.
  H100InterfaceState H100Interface(uint32_t index) const;
  // Interfaces with a receive or a send link.
  size_t ActiveH100Interfaces() const { return h100_.size(); }
  std::optional<uint32_t> ClockModeWord() const { return clockMode_; }
  std::optional<bool> Terminator() const { return terminator_; }
  const SwitchFirmwareStats& Stats() const { return stats_; }

 private:
  void Link(std::span<const uint32_t> words);
  void Conference(std::span<const uint32_t> words);
  void H100Link(std::span<const uint32_t> words);

  std::map<uint32_t, uint32_t> links_;  // destination -> source
  std::map<uint32_t, uint32_t> members_;  // line -> conference
  std::vector<uint32_t> closed_;
  std::map<uint32_t, H100InterfaceState> h100_;
  std::optional<uint32_t> clockMode_;
  std::optional<bool> terminator_;
  SwitchFirmwareStats stats_;
};

// Installs the switch program ahead of the voice and line programs (which it passes the
// other class-0 packets to).
void InstallSwitchFirmware(Firmware& fw);

}  // namespace qboard
