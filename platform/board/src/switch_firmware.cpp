/*
 * Keeps the state of the board's switch: which source feeds a destination, which line is in which
 * conference, and what an H100 interface sends and receives. TakePacket finds the opcode in the
 * top byte of the first word and passes link, conference and H100 commands to handlers, which
 * check the word count before touching state and count short commands as bad. Packets it refuses
 * are offered to the voice model and then the line model.
 */
#include "qboard/switch_firmware.h"

#include <cstring>

#include "qboard/line_firmware.h"
#include "qboard/resource_map.h"
#include "qboard/voice_firmware.h"

namespace qboard {

namespace {

constexpr uint8_t kLink = 0xCA;
constexpr uint8_t kConferenceAdd = 0x85;
constexpr uint8_t kConferenceRemove = 0x86;
constexpr uint8_t kConferenceClose = 0x87;
constexpr uint8_t kTerminator = 0x89;
constexpr uint8_t kH100Link = 0x8A;
constexpr uint8_t kClockMode = 0x8F;

std::vector<uint32_t> Words(const Packet& packet) {
  std::vector<uint32_t> words(packet.payload.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), packet.payload.data(), words.size() * 4);
  return words;
}

bool IsSwitchOpcode(uint8_t op) {
  switch (op) {
    case kLink:
    case kConferenceAdd:
    case kConferenceRemove:
    case kConferenceClose:
    case kTerminator:
    case kH100Link:
    case kClockMode: return true;
    default: return false;
  }
}

}  // namespace

bool SwitchFirmware::TakePacket(const Packet& packet) {
  // The top four address bits are not part of the resource number and are masked off before
  // comparing.
  if ((packet.header.address & 0x0FFFFFFF) != kSwitchResource) return false;
  const std::vector<uint32_t> words = Words(packet);
  // Voice allocation commands are addressed to this same resource, so an unknown opcode must be
  // refused here and not counted as bad.
  if (words.empty() || !IsSwitchOpcode(uint8_t(words[0] >> 24))) return false;
  switch (uint8_t(words[0] >> 24)) {
    case kLink: Link(words); break;
    case kH100Link: H100Link(words); break;
    case kClockMode: clockMode_ = words[0]; break;
    case kTerminator: terminator_ = (words[0] & 0x00FF0000) != 0; break;
    default: Conference(words); break;
  }
  return true;
}

void SwitchFirmware::Link(std::span<const uint32_t> words) {
  if (words.size() < 4) {
    ++stats_.badCommands;
    return;
  }
  // Links are keyed by destination, so a new source replaces the old one, while one source may
  // feed many destinations. An unlink is counted even if nothing was linked.
  if (words[2] == kSwitchEndpointNone) {
    links_.erase(words[3]);
    ++stats_.unlinks;
  } else {
    links_[words[3]] = words[2];
    ++stats_.links;
  }
}

void SwitchFirmware::Conference(std::span<const uint32_t> words) {
  const uint8_t op = uint8_t(words[0] >> 24);
  // Add carries the conference in word 1 and the line in word 2; remove has the line in word 1,
  // and close has the conference there.
  if (words.size() < (op == kConferenceAdd ? 3u : 2u)) {
    ++stats_.badCommands;
    return;
  }
  ++stats_.conferenceCommands;
  if (op == kConferenceAdd) {
    // A line has a single entry, so adding it to a second conference takes it out of the first.
    members_[words[2]] = words[1];
  } else if (op == kConferenceRemove) {
    members_.erase(words[1]);
  } else {
    std::erase_if(members_, [&](const auto& m) { return m.second == words[1]; });
    closed_.push_back(words[1]);
  }
}

void SwitchFirmware::H100Link(std::span<const uint32_t> words) {
  const uint32_t kind = (words[0] >> 16) & 0xFF;
  if (words.size() < 2 || kind > 3) {
    ++stats_.badCommands;
    return;
  }
  ++stats_.h100Commands;
  const uint32_t index = words[1] & 0xFFFF;
  // For a second word of 0x03050002 the interface is 2 and the link is {3, 5}.
  const H100SlotLink link{words[1] >> 24, (words[1] >> 16) & 0x7F};
  H100InterfaceState& state = h100_[index];
  switch (kind) {
    case 0: state.receive = link; break;
    case 1: state.send = link; break;
    case 2: state.receive.reset(); break;
    default: state.send.reset(); break;
  }
  // Indexing created the entry if it was missing, so an interface with neither direction set is
  // dropped again.
  if (!state.receive && !state.send) h100_.erase(index);
}

std::optional<uint32_t> SwitchFirmware::SourceOf(uint32_t destination) const {
  const auto it = links_.find(destination);
  return it == links_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
}

std::set<uint32_t> SwitchFirmware::ConferenceMembers(uint32_t conference) const {
  std::set<uint32_t> out;
  for (const auto& [line, c] : members_) {
    if (c == conference) out.insert(line);
  }
  return out;
}

H100InterfaceState SwitchFirmware::H100Interface(uint32_t index) const {
  const auto it = h100_.find(index);
  return it == h100_.end() ? H100InterfaceState{} : it->second;
}

void InstallSwitchFirmware(Firmware& fw) {
  fw.OnStart([&fw](FirmwareContext&) { fw.Model<SwitchFirmware>().Restart(); });
  fw.OnPacket(kClassLine, [&fw](FirmwareContext& ctx, const Packet& p) {
    if (fw.Model<SwitchFirmware>().TakePacket(p)) return;
    if (!fw.Model<VoiceFirmware>().TakePacket(ctx, p)) fw.Model<LineFirmware>().TakePacket(ctx, p);
  });
}

}  // namespace qboard
