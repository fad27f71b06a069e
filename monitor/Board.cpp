/*
 * Builds line groups from set-up records and passes packets to their decoders. createLines() makes
 * the entries and addEntry() maps each of their lines to them; routePacket() follows that map.
 * entries_ owns the groups while lines_ holds plain pointers into them, so both must change
 * together. An entry leaves through release(), which ends the decoder before it closes the open
 * calls.
 */
#include "Board.h"

#include <algorithm>
#include <bit>

#include "ExecSeance.h"
#include "LogerISDNM.h"
#include "protocols/ProtocolFactory.h"

static_assert(std::endian::native == std::endian::little, "line packets are put in byte order by swapping words");

namespace {

enum PacketDirection : std::uint8_t {
  PACKET_FROM_EXCHANGE = 0x10,  // "ATS"
  PACKET_FROM_SET = 0x80,       // "TA"
};

constexpr int kGroupLines = 4;

}  // namespace

Board::Board(IDriverWrite* owner, std::uint16_t handle, std::uint16_t lineCount)
    : name_(formatText("Board[%04X] ", handle)), owner_(owner), handle_(handle), lineCount_(lineCount) {
  writeLog(formatLog("%s instance", name_.c_str()));
}

Board::~Board() {
  lines_.clear();
  for (auto& entry : entries_) release(std::move(entry));
  entries_.clear();
  writeLog(formatLog("%s release", name_.c_str()));
}

void Board::createLines(std::uint16_t firstLine, int channelsPerLine, std::uint8_t protocolCode) {
  if (channelsPerLine <= 0) return;
  for (int group = 0; group < kGroupLines / channelsPerLine; ++group) {
    std::unique_ptr<LineEntry> entry = createLine(channelsPerLine, firstLine + group * channelsPerLine, protocolCode);
    if (entry) addEntry(std::move(entry));
  }
}

std::unique_ptr<LineEntry> Board::createLine(int channels, int line, std::uint8_t protocolCode) {
  std::optional<ProtocolKind> kind = findProtocol(protocolCode);
  std::unique_ptr<IProtocol> protocol = createProtocol(protocolCode);
  if (!kind) return nullptr;
  auto entry = std::make_unique<LineEntry>();
  entry->line = static_cast<std::uint16_t>(line);
  entry->channels = channels;
  entry->protocolCode = protocolCode;
  if (!protocol) {
    writeLog(formatLog("%s Line[%02d] %02d channel(s) protocol 0x%02X (%s): no decoder, packets are dropped",
                       name_.c_str(), line, channels, protocolCode, kind->name));
    return entry;
  }
  protocol->setLabel(formatText("0x%04X[%02d]:", handle_, line).c_str());
  // The decoder may take fewer connections than the group has channels. The channels left over
  // still count as lines of the entry, so their packets reach the decoder.
  int served = std::min(channels, protocol->connectionCapacity());
  for (int i = 0; i < served; ++i) {
    LineChannel channel{createExecSM(protocolCode), createChannelChain(owner_, handle_, static_cast<std::uint16_t>(line + i))};
    channel.sm->setTarget(channel.chain.get());
    protocol->setConnection(i, channel.sm.get(), handle_);
    entry->connections.push_back(std::move(channel));
  }
  entry->protocol = std::move(protocol);
  writeLog(formatLog("%s Line[%02d] %02d channel(s) instance protocol 0x%02X (%s)", name_.c_str(), line, channels,
                     protocolCode, kind->name));
  if (served < channels)
    writeLog(formatLog("Error: %s Line[%02d] protocol %s serves %d of %02d channel(s); the others have no call state",
                       name_.c_str(), line, kind->name, served, channels));
  return entry;
}

// Takes over the lines one at a time. If a four-channel group is replaced by four single ones, its
// mappedLines falls 3, 2, 1, 0 and it is released with the fourth; until then it serves the lines
// it has left.
void Board::addEntry(std::unique_ptr<LineEntry> entry) {
  for (int i = 0; i < entry->channels; ++i) {
    LineEntry*& mapped = lines_[entry->line + i];
    if (mapped != nullptr && --mapped->mappedLines == 0) {
      auto earlier = std::find_if(entries_.begin(), entries_.end(), [&](const auto& held) { return held.get() == mapped; });
      // Logged before the release, since mapped points into the entry about to be destroyed; the
      // pointer is replaced right after.
      writeLog(formatLog("%s Line[%02d] set up again, the earlier decoder is released", name_.c_str(), mapped->line));
      release(std::move(*earlier));
      entries_.erase(earlier);
    }
    mapped = entry.get();
    ++entry->mappedLines;
  }
  entries_.push_back(std::move(entry));
}

void Board::release(std::unique_ptr<LineEntry> entry) {
  if (!entry) return;
  // The decoder was given plain pointers to the call state machines, so it must go while they
  // still exist.
  entry->protocol.reset();
  for (std::size_t i = 0; i < entry->connections.size(); ++i) {
    ExecSeance* seance = entry->connections[i].seance();
    if (seance != nullptr && seance->closeOpenCall())
      writeLog(formatLog("%s Line[%02d] call in progress written at release", name_.c_str(),
                         entry->line + static_cast<int>(i)));
  }
}

const LineEntry* Board::lineEntry(int line) const {
  auto found = lines_.find(line);
  return found == lines_.end() ? nullptr : found->second;
}

void Board::routePacket(std::uint16_t line, std::uint16_t* words, int n) {
  if (entries_.empty() || n < 2) return;
  auto found = lines_.find(line);
  if (found == lines_.end()) return;
  // Swapped in place, so a record may be routed only once: 0x1234 lies in memory as 34 12 and
  // becomes 12 34. The subtype and header keep their order.
  for (int i = 2; i < n; ++i) words[i] = static_cast<std::uint16_t>((words[i] << 8) | (words[i] >> 8));
  IProtocol* protocol = found->second->protocol.get();
  if (protocol == nullptr) return;
  std::uint16_t header = words[1];
  // The header's low byte gives the length, capped by what arrived: header 0x1005 with three
  // packet words gives min(5, 6) = 5, which leaves out the padding byte.
  int len = std::min(header & 0xFF, (n - 2) * 2);
  const auto* data = reinterpret_cast<const std::uint8_t*>(words + 2);
  switch (header >> 8) {
    case PACKET_FROM_EXCHANGE: protocol->onAtsPacket(data, len); break;
    case PACKET_FROM_SET: protocol->onTaPacket(data, len); break;
    default: protocol->onOtherPacket(data, len); break;
  }
}
