#include "Board.h"

#include "LogerISDNM.h"

Board::Board(DriverQS* owner, std::uint16_t handle, std::uint16_t lineCount)
    : name_(formatText("Board[%04X] ", handle)), owner_(owner), handle_(handle), lineCount_(lineCount) {
  writeLog(formatLog("%s instance", name_.c_str()));
}

Board::~Board() {
  lines_.clear();
  entries_.clear();
  writeLog(formatLog("%s release", name_.c_str()));
}

void Board::createLines(std::uint16_t firstLine, int channelsPerLine, std::uint8_t protocolCode) {
  if (channelsPerLine <= 0) return;
  for (int group = 0; group < 4 / channelsPerLine; ++group) {
    int line = firstLine + group * channelsPerLine;
    auto entry = std::make_unique<LineEntry>(
        LineEntry{static_cast<std::uint16_t>(line), channelsPerLine, protocolCode});
    for (int channel = 0; channel < channelsPerLine; ++channel) lines_[line + channel] = entry.get();
    writeLog(formatLog("%s Line[%02d] %02d channel(s) protocol 0x%02X: no decoder, packets are dropped",
                       name_.c_str(), line, channelsPerLine, protocolCode));
    entries_.push_back(std::move(entry));
  }
}

const LineEntry* Board::lineEntry(int line) const {
  auto found = lines_.find(line);
  return found == lines_.end() ? nullptr : found->second;
}

void Board::routePacket(std::uint16_t line, std::uint16_t* words, int n) {
  const LineEntry* entry = lineEntry(line);
  if (entry == nullptr || n < 2) return;
  writeLog(formatLog("0x%04X[%02d]: no decoder, packet 0x%04X dropped", handle_, line, words[1]));
}
