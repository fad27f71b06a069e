// Timed packet scripts: the traffic of one monitored line as text, one packet a line
// ("TIME DIRECTION BYTES...", '#' comments), as tests/data/README.md describes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvik_test {

enum class PacketSide { Ats, Ta };

struct TimedPacket {
  std::uint32_t timeMs = 0;
  PacketSide side = PacketSide::Ats;
  std::vector<std::uint8_t> bytes;
};

struct PacketScript {
  std::vector<TimedPacket> packets;
  std::string error;  // empty when the whole text was read: "line N: what is wrong"
  bool ok() const { return error.empty(); }
};

inline constexpr std::size_t kMaxScriptPacket = 255;

// Reads a script; on the first bad line, the packets before it and the error.
PacketScript parsePacketScript(std::string_view text);
// Reads a script file; a file that cannot be read is an error naming it.
PacketScript loadPacketScript(const std::string& path);

// The path of a file under tests/data.
std::string testDataPath(std::string_view relative);

}  // namespace talvik_test
