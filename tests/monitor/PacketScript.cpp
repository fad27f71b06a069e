#include "PacketScript.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace talvik_test {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(start, end - start));
    at = end;
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One packet line; an empty text when it was read.
std::string parseLine(std::string_view line, std::uint32_t earliest, TimedPacket& packet) {
  std::vector<std::string_view> f = fields(line);
  if (f.size() < 3) return "expected TIME DIRECTION BYTES...";
  std::string_view time = f[0];
  auto [end, status] = std::from_chars(time.data(), time.data() + time.size(), packet.timeMs);
  if (status != std::errc() || end != time.data() + time.size()) return "bad time '" + std::string(time) + "'";
  if (packet.timeMs < earliest) return "time " + std::string(time) + " is earlier than the line before";
  if (f[1] == "ATS")
    packet.side = PacketSide::Ats;
  else if (f[1] == "TA")
    packet.side = PacketSide::Ta;
  else
    return "bad direction '" + std::string(f[1]) + "' (ATS or TA)";
  if (f.size() - 2 > kMaxScriptPacket) return "more than 255 bytes";
  for (std::size_t i = 2; i < f.size(); ++i) {
    int high = f[i].size() == 2 ? hexDigit(f[i][0]) : -1;
    int low = f[i].size() == 2 ? hexDigit(f[i][1]) : -1;
    if (high < 0 || low < 0) return "bad byte '" + std::string(f[i]) + "'";
    packet.bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return {};
}

}  // namespace

PacketScript parsePacketScript(std::string_view text) {
  PacketScript script;
  std::uint32_t earliest = 0;
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    line = line.substr(0, line.find('#'));
    if (fields(line).empty()) continue;
    TimedPacket packet;
    std::string error = parseLine(line, earliest, packet);
    if (!error.empty()) {
      script.error = "line " + std::to_string(number) + ": " + error;
      return script;
    }
    earliest = packet.timeMs;
    script.packets.push_back(std::move(packet));
  }
  return script;
}

PacketScript loadPacketScript(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    PacketScript script;
    script.error = "cannot read " + path;
    return script;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return parsePacketScript(text.str());
}

std::string testDataPath(std::string_view relative) { return std::string(TALVIK_TEST_DATA_DIR "/") += relative; }

}  // namespace talvik_test
