// Timed packet scripts: the traffic of one monitored line as text, one packet a line
// ("TIME DIRECTION BYTES...", '#' comments), as tests/data/README.md describes. Read by the
// simulated ISDNM lines, the monitoring library's tests and the replay tools alike; free of
// everything else of the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qboard {

// ATS: from the exchange to the set; TA: from the set to the exchange.
enum class PacketSide : uint8_t { Ats, Ta };

struct TimedPacket {
  uint32_t timeMs = 0;  // from the start of the script
  PacketSide side = PacketSide::Ats;
  std::vector<uint8_t> bytes;
};

struct PacketScript {
  std::vector<TimedPacket> packets;
  std::string error;  // empty when the whole text was read: "line N: what is wrong"
  bool ok() const { return error.empty(); }
};

inline constexpr size_t kMaxScriptPacket = 255;
inline constexpr size_t kMaxScriptFile = 4u << 20;

// Reads a script; on the first bad line, the packets before it and the error.
PacketScript ParsePacketScript(std::string_view text);
// Reads a script file; a file that cannot be read, or larger than kMaxScriptFile, is an
// error naming it.
PacketScript LoadPacketScript(const std::string& path);

}  // namespace qboard
