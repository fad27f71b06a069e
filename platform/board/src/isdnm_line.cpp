/*
 * Plays the PBX side of a board's ISDNM lines by sending stream records through the firmware. A
 * replay is checked and queued per line, and Tick then sends each packet once the line's own clock
 * reaches its time. A set-up record goes out at once, addressed to the first line of the group.
 * The free functions at the end let callers outside the firmware reach the model, and they run
 * inside the board's WithFirmware.
 */
#include "qboard/isdnm_line.h"

#include <iterator>
#include <span>

#include <quill/stream_records.h>

#include "qboard/resource_map.h"

namespace qboard {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr uint8_t kMaxChannelsPerLine = kIsdnmGroupLines;

// Puts the four-word stream header before the payload. The last header word counts payload words,
// not bytes, so a packet's byte count has to travel inside the payload.
std::vector<uint16_t> DataRecord(uint16_t handle, uint16_t line, std::vector<uint16_t> payload) {
  std::vector<uint16_t> record = {ISDN_STREAM_DATA, handle, line, uint16_t(payload.size())};
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

// Why a packet list cannot be replayed; empty when it can.
std::string PacketsError(const std::vector<TimedPacket>& packets) {
  uint32_t earliest = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const TimedPacket& p = packets[i];
    const std::string which = "packet " + std::to_string(i + 1) + ": ";
    if (p.bytes.empty() || p.bytes.size() > kMaxScriptPacket) {
      return which + std::to_string(p.bytes.size()) + " bytes (1 to 255)";
    }
    // Tick looks at the front packet alone, so an earlier time further back would be held up by
    // the one before it. Equal times are allowed and go out in the same tick.
    if (p.timeMs < earliest) return which + "time " + std::to_string(p.timeMs) + " is earlier than the packet before";
    earliest = p.timeMs;
  }
  return {};
}

}  // namespace

std::vector<uint16_t> IsdnmPacketRecord(uint16_t handle, uint16_t line, const TimedPacket& packet) {
  const uint8_t direction = packet.side == PacketSide::Ats ? kIsdnmFromExchange : kIsdnmFromSet;
  // The second word holds the direction in its high byte and the byte count in its low byte. The
  // bytes follow two to a word, first one high: 01 02 03 gives count 3 and the words 0x0102 and
  // 0x0300. The count tells the reader that the last zero is padding.
  std::vector<uint16_t> payload = {kIsdnmLinePacket, uint16_t(direction << 8 | (packet.bytes.size() & 0xFF))};
  for (size_t k = 0; k < packet.bytes.size(); k += 2) {
    const uint16_t low = k + 1 < packet.bytes.size() ? packet.bytes[k + 1] : 0;
    payload.push_back(uint16_t(packet.bytes[k] << 8 | low));
  }
  return DataRecord(handle, line, std::move(payload));
}

std::vector<uint16_t> IsdnmSetUpRecord(uint16_t handle, uint16_t firstLine, uint8_t channelsPerLine,
                                       uint8_t protocolCode) {
  return DataRecord(handle, firstLine, {kIsdnmLineSetUp, uint16_t(channelsPerLine << 8 | protocolCode)});
}

IsdnmLines::IsdnmLines(FirmwareContext& ctx) {
  const ResourceMap map = BuildResourceMap(ctx.Board());
  std::map<uint32_t, uint32_t> moduleStart;  // attic -> its first ISDNM line
  for (uint32_t n = 0; n < map.lines.size(); ++n) {
    const BoardLine& line = map.lines[n];
    if (line.kind != LINE_KIND_ISDNM) continue;
    // emplace leaves an existing entry alone, so each attic keeps the lowest line number seen for
    // it.
    const uint32_t first = moduleStart.emplace(line.attic, n).first->second;
    lines_.push_back(n);
    resources_[n] = line.resource;
    groupStart_[n] = first + (n - first) / kIsdnmGroupLines * kIsdnmGroupLines;
  }
}

uint32_t IsdnmLines::GroupStart(uint32_t line) const { return groupStart_.at(line); }

std::string IsdnmLines::LineError(uint32_t line) const {
  if (lines_.empty()) return "the board has no ISDNM lines";
  return "line " + std::to_string(line) + " is not an ISDNM line (lines " + std::to_string(lines_.front()) + "-" +
         std::to_string(lines_.back()) + " are)";
}

bool IsdnmLines::Replay(uint32_t line, std::vector<TimedPacket> packets, std::string* error) {
  if (!IsIsdnmLine(line)) {
    *error = LineError(line);
    return false;
  }
  if (std::string why = PacketsError(packets); !why.empty()) {
    *error = std::move(why);
    return false;
  }
  // Replaces a replay still running on this line: its unsent packets are dropped and the clock
  // starts again from zero.
  replays_[line] = ReplayState{{std::make_move_iterator(packets.begin()), std::make_move_iterator(packets.end())}};
  return true;
}

bool IsdnmLines::SetUp(FirmwareContext& ctx, uint32_t line, uint8_t channelsPerLine, uint8_t protocolCode,
                       std::string* error) {
  if (!IsIsdnmLine(line)) {
    *error = LineError(line);
    return false;
  }
  if (channelsPerLine == 0 || channelsPerLine > kMaxChannelsPerLine) {
    *error = std::to_string(channelsPerLine) + " channels a line (1 to 4)";
    return false;
  }
  // The caller may name any line of the group; the record is sent on the group's first line.
  const uint32_t first = GroupStart(line);
  Send(ctx, first, IsdnmSetUpRecord(uint16_t(ctx.Handle()), uint16_t(first), channelsPerLine, protocolCode));
  return true;
}

size_t IsdnmLines::Waiting(uint32_t line) const {
  const auto found = replays_.find(line);
  return found == replays_.end() ? 0 : found->second.packets.size();
}

void IsdnmLines::Send(FirmwareContext& ctx, uint32_t line, const std::vector<uint16_t>& record) {
  // The words go out as they lie in memory, so their byte order is the host's.
  ctx.Send(kClassIsdnStream, 0, resources_.at(line),
           std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size() * sizeof(uint16_t)));
  ++sent_;
}

void IsdnmLines::Tick(FirmwareContext& ctx, int64_t tickPeriodNs) {
  for (auto it = replays_.begin(); it != replays_.end();) {
    ReplayState& replay = it->second;
    // The first tick after queuing adds no time, which makes it time zero of the replay. With a 10
    // ms period the clock reads 0, 10, 20, so a packet at 15 ms leaves on the third tick.
    if (replay.started) replay.elapsedNs += tickPeriodNs;
    replay.started = true;
    // Widened to 64 bits before multiplying, because 32 bits of nanoseconds hold little more than
    // four seconds.
    while (!replay.packets.empty() && int64_t(replay.packets.front().timeMs) * kNsPerMs <= replay.elapsedNs) {
      Send(ctx, it->first, IsdnmPacketRecord(uint16_t(ctx.Handle()), uint16_t(it->first), replay.packets.front()));
      replay.packets.pop_front();
    }
    // A finished replay is removed here, and erase hands back the next entry so the loop can go
    // on.
    it = replay.packets.empty() ? replays_.erase(it) : std::next(it);
  }
}

void InstallIsdnmLines(Firmware& fw) {
  if (fw.Board().LineCount(AtticKind::ISDNM) == 0) return;
  fw.OnTick([&fw](FirmwareContext& ctx) { fw.Model<IsdnmLines>().Tick(ctx, fw.Layout().tickPeriodNs); });
}

namespace {

// Runs fn on the board's PBX; false with *error set when the board has no firmware model.
template <class Fn>
bool WithLines(Board& board, std::string* error, Fn fn) {
  // fn sets *error itself when it refuses; the text below is for a board on which fn could not
  // run.
  bool ok = false;
  if (!board.WithFirmware([&](Firmware& fw) { ok = fn(fw, fw.Model<IsdnmLines>()); })) {
    *error = "the board has no firmware model";
    return false;
  }
  return ok;
}

}  // namespace

bool IsdnmCheckLine(Board& board, uint32_t line, std::string* error) {
  return WithLines(board, error, [&](Firmware&, IsdnmLines& lines) {
    if (lines.IsIsdnmLine(line)) return true;
    *error = lines.LineError(line);
    return false;
  });
}

bool IsdnmReplay(Board& board, uint32_t line, std::vector<TimedPacket> packets, std::string* error) {
  return WithLines(board, error, [&](Firmware&, IsdnmLines& lines) { return lines.Replay(line, std::move(packets), error); });
}

bool IsdnmSetUp(Board& board, uint32_t line, uint8_t channelsPerLine, uint8_t protocolCode, std::string* error) {
  return WithLines(board, error, [&](Firmware& fw, IsdnmLines& lines) {
    return lines.SetUp(fw, line, channelsPerLine, protocolCode, error);
  });
}

}  // namespace qboard
