/*
 * Plays the far end of a board's E1 trunks. InstallE1Trunks connects three paths: a start rebuilds
 * trunks and slots from the board's resources, a packet goes through TakePacket to the trunk or
 * slot handlers, and a tick sends the reports and replies that were held back. Ring, Answer,
 * HangUp and SendDigits act for the network on the same slots, whose state decides what is
 * accepted. Slots lie in one vector where a trunk owns a consecutive run, so both lists must be
 * rebuilt together.
 */
#include "qboard/e1_trunks.h"

#include <algorithm>

namespace qboard {

namespace {

// Items start after this head: total length at byte 0, sub-protocol at 1, CRN at 4 and 5 with the
// low byte first, type at 7. SendCcp writes the layout that TakePacket reads.
constexpr uint32_t kHeadBytes = 8;
constexpr uint8_t kTypeSignalling = 11;
constexpr uint8_t kLineSynchronised = 0x02;
constexpr uint8_t kLineSyncLost = 0x03;
constexpr uint8_t kLineDChannelUp = 0x04;
constexpr uint8_t kLineDChannelDown = 0x05;
constexpr uint8_t kCauseBusy = 17;
constexpr uint8_t kCauseNoChannel = 34;

// The top byte of the address is not part of the resource: 0x05001234 gives 0x001234.
uint32_t ResourceOf(const PacketHeader& header) { return header.address & 0x00FFFFFF; }

// The first byte counts the whole item, the third only the digits: "12" becomes 5, type, 2, '1',
// '2'. Up to 252 digits fit the length byte.
std::vector<uint8_t> NumberItem(uint8_t type, std::string_view digits) {
  std::vector<uint8_t> item{uint8_t(digits.size() + 3), type, uint8_t(digits.size())};
  item.insert(item.end(), digits.begin(), digits.end());
  return item;
}

// Reads the count and digits of a number item. The count is cut to the bytes present, so 5, '1',
// '2' gives "12"; a missing or empty item gives an empty string.
std::string Digits(const std::optional<std::vector<uint8_t>>& data) {
  if (!data || data->empty()) return {};
  const size_t count = std::min<size_t>((*data)[0], data->size() - 1);
  return std::string(data->begin() + 1, data->begin() + 1 + long(count));
}

const char* StateName(int state) {
  // The order must follow SlotState, whose numeric value is the index.
  static const char* const kNames[] = {"idle",    "setup",   "ringing back", "calling",
                                       "offered", "alerted", "connected",    "releasing"};
  return kNames[state];
}

}  // namespace

// Walks the items after the head and returns the data of the first one of this type, without its
// length and type bytes: 4, type, 17, 0 gives 17, 0.
std::optional<std::vector<uint8_t>> E1Message::Item(uint8_t itemType) const {
  size_t at = kHeadBytes;
  while (at + 2 <= payload.size()) {
    const size_t length = payload[at];
    // A length of 0 would keep the walk in place forever, and one past the end would read beyond
    // the payload.
    if (length < 2 || at + length > payload.size()) return std::nullopt;
    if (payload[at + 1] == itemType) {
      return std::vector<uint8_t>(payload.begin() + long(at + 2), payload.begin() + long(at + length));
    }
    at += length;
  }
  return std::nullopt;
}

E1Trunks::E1Trunks(FirmwareContext& ctx) { Restart(ctx.Board()); }

// Drops calls and recorded messages, and puts switches such as busy and restartFails back to their
// defaults, because the trunks and slots are made anew.
void E1Trunks::Restart(const BoardDesc& desc) {
  const ResourceMap map = BuildResourceMap(desc);
  trunks_.clear();
  slots_.clear();
  received_.clear();
  for (const TBoardResource& e : map.elements) {
    // A slot belongs to the last trunk seen, so the map must list a trunk before its slots. Slots
    // ahead of the first trunk are skipped.
    if (e.wType == BOARD_RESOURCE_E1_TRUNK) trunks_.push_back({e.dwResourceID, uint32_t(slots_.size())});
    if (e.wType != BOARD_RESOURCE_E1_TIME_SLOT || trunks_.empty()) continue;
    Slot slot;
    slot.resource = e.dwResourceID;
    slot.line = e.dwResourceID - kLineResourceBase;
    slot.trunk = uint32_t(trunks_.size() - 1);
    slot.timeSlot = e.wID;
    slots_.push_back(slot);
    ++trunks_.back().slots;
  }
}

E1Trunks::Slot* E1Trunks::SlotOf(uint32_t line) {
  for (Slot& s : slots_) {
    if (s.line == line) return &s;
  }
  return nullptr;
}

E1Trunks::Slot* E1Trunks::SlotByResource(uint32_t resource) {
  for (Slot& s : slots_) {
    if (s.resource == resource) return &s;
  }
  return nullptr;
}

int E1Trunks::TrunkByResource(uint32_t resource) const {
  for (size_t i = 0; i < trunks_.size(); ++i) {
    if (trunks_[i].resource == resource) return int(i);
  }
  return -1;
}

std::optional<E1TrunkView> E1Trunks::Trunk(uint32_t trunk) const {
  if (trunk >= trunks_.size()) return std::nullopt;
  const TrunkState& t = trunks_[trunk];
  return E1TrunkView{t.resource, slots_[t.firstSlot].line, t.slots, t.synchronised, t.dChannelUp, t.signallingCode};
}

std::optional<E1LineView> E1Trunks::Line(uint32_t line) const {
  for (const Slot& s : slots_) {
    if (s.line == line) return E1LineView{StateName(int(s.state)), s.crn, s.called, s.calling, s.lastCause, s.busy};
  }
  return std::nullopt;
}

std::string E1Trunks::LineError(uint32_t line) const {
  return "line " + std::to_string(line) + " is no E1 time slot";
}

// Records the packet before acting on it, so Received also shows messages that are too short,
// unknown or for no trunk. A short one carries only its resource and raw bytes.
void E1Trunks::TakePacket(FirmwareContext& ctx, const Packet& packet) {
  E1Message m;
  m.resource = ResourceOf(packet.header);
  if (packet.payload.size() < kHeadBytes) {
    m.payload.assign(packet.payload.begin(), packet.payload.end());
    received_.push_back(std::move(m));
    return;
  }
  // Bytes beyond the stated length are dropped. The head fields below are read from the packet
  // itself, since a small length byte can leave m.payload shorter than the head.
  const size_t length = std::min<size_t>(packet.payload[0], packet.payload.size());
  m.payload.assign(packet.payload.begin(), packet.payload.begin() + long(length));
  m.subProtocol = packet.payload[1];
  m.crn = uint16_t(packet.payload[4] | packet.payload[5] << 8);
  m.type = packet.payload[7];
  m.trunk = TrunkByResource(m.resource);
  // A time slot's resource sets both line and trunk. A trunk's resource leaves the line negative,
  // which the handlers take to mean the trunk as a whole.
  if (const Slot* slot = SlotByResource(m.resource)) {
    m.line = int(slot->line);
    m.trunk = int(slot->trunk);
  }
  received_.push_back(m);
  if (m.trunk < 0) return;
  if (m.subProtocol == kE1SubProtocolLine && m.type == kTypeSignalling && m.line < 0 && m.payload.size() >= 12) {
    TrunkState& t = trunks_[size_t(m.trunk)];
    t.signallingCode = uint32_t(m.payload[8] | m.payload[9] << 8 | m.payload[10] << 16 | uint32_t(m.payload[11]) << 24);
    // The trunk comes up on the next Tick instead of inside this packet; one that is already
    // synchronised is not reported again.
    t.comingUp = !t.synchronised;
    return;
  }
  if (m.subProtocol == kE1SubProtocolCcp) TakeCcp(ctx, m);
}

// Needs a valid m.trunk, which TakePacket has checked. Restart comes first because it may address
// either a trunk or a slot; otherwise a trunk takes only a setup.
void E1Trunks::TakeCcp(FirmwareContext& ctx, const E1Message& m) {
  if (m.type == kE1Restart) {
    TakeRestart(ctx, m);
    return;
  }
  if (m.line < 0) {
    if (m.type == kE1Setup) TakeTrunkSetup(ctx, m, trunks_[size_t(m.trunk)], uint32_t(m.trunk));
    return;
  }
  TakeSlotMessage(ctx, m, *SlotByResource(m.resource));
}

// Places a call from the board on the trunk's first idle slot. With none free, the release goes
// out on the trunk's own resource, as no slot holds the call.
void E1Trunks::TakeTrunkSetup(FirmwareContext& ctx, const E1Message& m, TrunkState& trunk, uint32_t trunkIndex) {
  Slot* slot = nullptr;
  for (uint32_t i = 0; i < trunk.slots && !slot; ++i) {
    if (slots_[trunk.firstSlot + i].state == SlotState::Idle) slot = &slots_[trunk.firstSlot + i];
  }
  if (!slot) {
    SendCcp(ctx, trunks_[trunkIndex].resource, kE1Release, m.crn, {4, kE1ItemCause, kCauseNoChannel, 0});
    return;
  }
  slot->state = SlotState::Setup;
  slot->crn = m.crn;
  slot->called = Digits(m.Item(kE1ItemCalled));
  slot->calling = Digits(m.Item(kE1ItemCalling));
  // The acknowledgement below goes out now, while alerting or busy waits for Tick.
  slot->digitsWaiting = true;
  SendCcp(ctx, slot->resource, kE1SetUpAck, slot->crn, {3, kE1ItemTimeSlot, uint8_t(slot->timeSlot)});
}

void E1Trunks::TakeSlotMessage(FirmwareContext& ctx, const E1Message& m, Slot& slot) {
  switch (m.type) {
    case kE1Information:
      slot.called += Digits(m.Item(kE1ItemCalled));
      // Only a call still in Setup needs Tick to look at it again; later digits just extend the
      // number.
      slot.digitsWaiting = slot.state == SlotState::Setup;
      break;
    case kE1SetUpAck:
      if (slot.state == SlotState::Calling) {
        slot.state = SlotState::Offered;
        // Ring sent its setup with CRN 0, so the board's acknowledgement supplies the one used
        // from here on.
        slot.crn = m.crn;
      }
      break;
    case kE1Alerting:
      if (slot.state == SlotState::Offered) slot.state = SlotState::Alerted;
      break;
    case kE1Connect:
      if (slot.state == SlotState::Offered || slot.state == SlotState::Alerted) slot.state = SlotState::Connected;
      break;
    case kE1Release: {
      const auto cause = m.Item(kE1ItemCause);
      // EndSlot leaves the cause in place, so Line can still show why the last call ended.
      slot.lastCause = cause && !cause->empty() ? (*cause)[0] : 0;
      SendCcp(ctx, slot.resource, kE1ReleaseComplete, m.crn, {});
      EndSlot(slot);
      break;
    }
    case kE1ReleaseComplete:
      EndSlot(slot);
      break;
    default:
      break;
  }
}

void E1Trunks::TakeRestart(FirmwareContext& ctx, const E1Message& m) {
  TrunkState& trunk = trunks_[size_t(m.trunk)];
  for (uint32_t i = 0; i < trunk.slots; ++i) {
    Slot& slot = slots_[trunk.firstSlot + i];
    // A restart sent to the trunk ends every slot of it, one sent to a slot only that slot. The
    // acknowledgement uses the trunk's resource in both cases.
    if (m.line < 0 || slot.line == uint32_t(m.line)) EndSlot(slot);
  }
  const uint8_t indication = trunk.restartFails ? 1 : 0;
  SendCcp(ctx, trunk.resource, kE1RestartAck, m.crn, {3, kE1ItemRestartIndication, indication});
}

// The numbers, last cause and busy switch stay as they were; a new call overwrites the numbers.
void E1Trunks::EndSlot(Slot& slot) {
  slot.state = SlotState::Idle;
  slot.crn = 0;
  slot.digitsWaiting = false;
}

void E1Trunks::SendCcp(FirmwareContext& ctx, uint32_t resource, uint8_t type, uint16_t crn,
                       const std::vector<uint8_t>& items, uint8_t subProtocol) {
  // The length byte covers head and items, so a release with a 4-byte cause item has 12.
  std::vector<uint8_t> payload{uint8_t(kHeadBytes + items.size()), subProtocol, 0, 0, uint8_t(crn), uint8_t(crn >> 8),
                               0, type};
  payload.insert(payload.end(), items.begin(), items.end());
  ctx.Send(kClassE1, 0, resource, payload);
}

void E1Trunks::SendLineStatus(FirmwareContext& ctx, const TrunkState& trunk, uint8_t type) {
  SendCcp(ctx, trunk.resource, type, 0, {}, kE1SubProtocolLine);
}

void E1Trunks::Tick(FirmwareContext& ctx) {
  for (TrunkState& t : trunks_) {
    if (!t.comingUp) continue;
    t.comingUp = false;
    t.synchronised = t.dChannelUp = true;
    SendLineStatus(ctx, t, kLineSynchronised);
    SendLineStatus(ctx, t, kLineDChannelUp);
  }
  for (Slot& s : slots_) {
    if (s.state != SlotState::Setup || !s.digitsWaiting) continue;
    s.digitsWaiting = false;
    // A setup without digits stays in Setup until an information message brings some and sets
    // digitsWaiting again.
    if (s.called.empty()) continue;
    if (s.busy) {
      // The slot is not free yet; the board's release complete ends it.
      s.state = SlotState::Releasing;
      SendCcp(ctx, s.resource, kE1Release, s.crn, {4, kE1ItemCause, kCauseBusy, 0});
    } else {
      s.state = SlotState::RingingBack;
      SendCcp(ctx, s.resource, kE1Alerting, s.crn, {});
    }
  }
}

CommandResult E1Trunks::Ring(FirmwareContext& ctx, uint32_t line, std::string_view called, std::string_view calling) {
  Slot* slot = SlotOf(line);
  if (!slot) return {false, LineError(line)};
  if (slot->state != SlotState::Idle) return {false, "line " + std::to_string(line) + " is in a call"};
  slot->state = SlotState::Calling;
  slot->crn = 0;
  slot->called = std::string(called);
  slot->calling = std::string(calling);
  std::vector<uint8_t> items = NumberItem(kE1ItemCalled, called);
  if (!calling.empty()) {
    const std::vector<uint8_t> item = NumberItem(kE1ItemCalling, calling);
    items.insert(items.end(), item.begin(), item.end());
  }
  items.insert(items.end(), {3, kE1ItemTimeSlot, uint8_t(slot->timeSlot)});
  SendCcp(ctx, slot->resource, kE1Setup, 0, items);
  return {true, "ringing line " + std::to_string(line)};
}

CommandResult E1Trunks::Answer(FirmwareContext& ctx, uint32_t line) {
  Slot* slot = SlotOf(line);
  if (!slot) return {false, LineError(line)};
  // Setup is accepted too, so a call can be answered before a Tick has sent the alerting.
  if (slot->state != SlotState::RingingBack && slot->state != SlotState::Setup) {
    return {false, "line " + std::to_string(line) + " has no outgoing call to answer"};
  }
  slot->state = SlotState::Connected;
  SendCcp(ctx, slot->resource, kE1Connect, slot->crn, {});
  return {true, "answered line " + std::to_string(line)};
}

CommandResult E1Trunks::HangUp(FirmwareContext& ctx, uint32_t line, uint8_t cause) {
  Slot* slot = SlotOf(line);
  if (!slot) return {false, LineError(line)};
  if (slot->state == SlotState::Idle || slot->state == SlotState::Releasing) {
    return {false, "line " + std::to_string(line) + " has no call"};
  }
  // A second hang-up is refused while the board's reply is outstanding.
  slot->state = SlotState::Releasing;
  SendCcp(ctx, slot->resource, kE1Release, slot->crn, {4, kE1ItemCause, cause, 0});
  return {true, "released line " + std::to_string(line)};
}

CommandResult E1Trunks::SendDigits(FirmwareContext& ctx, uint32_t line, std::string_view digits) {
  Slot* slot = SlotOf(line);
  if (!slot) return {false, LineError(line)};
  // Before the board has acknowledged the setup there is no CRN to send digits with.
  if (slot->state != SlotState::Offered && slot->state != SlotState::Alerted) {
    return {false, "line " + std::to_string(line) + " has no incoming call"};
  }
  slot->called += digits;
  SendCcp(ctx, slot->resource, kE1Information, slot->crn, NumberItem(kE1ItemCalled, digits));
  return {true, "sent " + std::string(digits)};
}

CommandResult E1Trunks::SetBusy(uint32_t line, bool busy) {
  Slot* slot = SlotOf(line);
  if (!slot) return {false, LineError(line)};
  // The switch outlasts a call: Tick refuses each later call from the board on this slot until it
  // is set back.
  slot->busy = busy;
  return {true, busy ? "busy" : "free"};
}

CommandResult E1Trunks::SetSynchronised(FirmwareContext& ctx, uint32_t trunk, bool on) {
  if (trunk >= trunks_.size()) return {false, "no trunk " + std::to_string(trunk)};
  trunks_[trunk].synchronised = on;
  // Cancels a pending start, so the next Tick does not undo the state set here.
  trunks_[trunk].comingUp = false;
  SendLineStatus(ctx, trunks_[trunk], on ? kLineSynchronised : kLineSyncLost);
  return {true, on ? "synchronised" : "synchronisation lost"};
}

CommandResult E1Trunks::SetDChannel(FirmwareContext& ctx, uint32_t trunk, bool up) {
  if (trunk >= trunks_.size()) return {false, "no trunk " + std::to_string(trunk)};
  trunks_[trunk].dChannelUp = up;
  SendLineStatus(ctx, trunks_[trunk], up ? kLineDChannelUp : kLineDChannelDown);
  return {true, up ? "D channel up" : "D channel down"};
}

CommandResult E1Trunks::SetRestartFails(uint32_t trunk, bool fails) {
  if (trunk >= trunks_.size()) return {false, "no trunk " + std::to_string(trunk)};
  trunks_[trunk].restartFails = fails;
  return {true, fails ? "restarts fail" : "restarts succeed"};
}

// The hooks keep a reference to fw, so it must outlive them, and they fetch the model anew on each
// call.
void InstallE1Trunks(Firmware& fw) {
  fw.OnStart([&fw](FirmwareContext& ctx) { fw.Model<E1Trunks>().Restart(ctx.Board()); });
  fw.OnPacket(kClassE1, [&fw](FirmwareContext& ctx, const Packet& p) { fw.Model<E1Trunks>().TakePacket(ctx, p); });
  fw.OnTick([&fw](FirmwareContext& ctx) { fw.Model<E1Trunks>().Tick(ctx); });
}

}  // namespace qboard
