/*
 * Reads a text script of timed packets, one per line: a time, a direction and hex bytes. The
 * loader checks the file and its size, then hands the text to the parser, which splits lines into
 * fields and stops at the first error. Results and errors travel in the same PacketScript, so
 * callers must check its error text.
 */
#include "qboard/packet_script.h"

#include <charconv>
#include <filesystem>
#include <fstream>

namespace qboard {

namespace {

constexpr std::string_view kBlanks = " \t\r";

// The fields are views into the line, so the script text must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(kBlanks, at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(kBlanks, start);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(start, end - start));
    at = end;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One packet line; an empty text when it was read.
std::string ParseLine(const std::vector<std::string_view>& f, uint32_t earliest, TimedPacket& packet) {
  if (f.size() < 3) return "expected TIME DIRECTION BYTES...";
  const std::string_view time = f[0];
  const auto [end, status] = std::from_chars(time.data(), time.data() + time.size(), packet.timeMs);
  // The number must fill the whole field: "12x" parses as 12 but stops early and is refused.
  if (status != std::errc() || end != time.data() + time.size()) return "bad time '" + std::string(time) + "'";
  // Equal times are allowed; only going backwards is an error.
  if (packet.timeMs < earliest) return "time " + std::string(time) + " is earlier than the line before";
  if (f[1] == "ATS") {
    packet.side = PacketSide::Ats;
  } else if (f[1] == "TA") {
    packet.side = PacketSide::Ta;
  } else {
    return "bad direction '" + std::string(f[1]) + "' (ATS or TA)";
  }
  if (f.size() - 2 > kMaxScriptPacket) return "more than 255 bytes";
  for (size_t i = 2; i < f.size(); ++i) {
    // A byte needs exactly two digits: "7F" becomes 127, while "7" and "0x7F" are rejected.
    const int high = f[i].size() == 2 ? HexDigit(f[i][0]) : -1;
    const int low = f[i].size() == 2 ? HexDigit(f[i][1]) : -1;
    if (high < 0 || low < 0) return "bad byte '" + std::string(f[i]) + "'";
    packet.bytes.push_back(uint8_t(high << 4 | low));
  }
  return {};
}

}  // namespace

PacketScript ParsePacketScript(std::string_view text) {
  PacketScript script;
  uint32_t earliest = 0;
  int number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so error messages match the line numbers in the file.
    ++number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    // Text from '#' onwards is dropped; without one, find returns npos and the whole line is kept.
    const std::vector<std::string_view> fields = Fields(line.substr(0, line.find('#')));
    if (fields.empty()) continue;
    TimedPacket packet;
    const std::string error = ParseLine(fields, earliest, packet);
    if (!error.empty()) {
      script.error = "line " + std::to_string(number) + ": " + error;
      // Packets from earlier lines stay in the script beside the error.
      return script;
    }
    earliest = packet.timeMs;
    script.packets.push_back(std::move(packet));
  }
  return script;
}

PacketScript LoadPacketScript(const std::string& path) {
  PacketScript script;
  std::error_code error;
  std::ifstream file;
  // The error_code form reports a missing path as false instead of throwing, and directories are
  // refused.
  if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    script.error = "cannot read " + path;
    return script;
  }
  std::string text;
  char chunk[4096];
  // The last short read fails but still delivers data: 5000 bytes arrive as 4096 and then 904.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, size_t(file.gcount()));
    // Checking per chunk stops an oversized file after at most one chunk beyond the limit.
    if (text.size() > kMaxScriptFile) {
      script.error = path + " is larger than " + std::to_string(kMaxScriptFile) + " bytes";
      return script;
    }
  }
  if (file.bad()) {
    script.error = "cannot read " + path;
    return script;
  }
  return ParsePacketScript(text);
}

}  // namespace qboard
