// Timed packet scripts of tests/data, read by the board's shared parser (qboard/packet_script.h).
#pragma once

#include <string>
#include <string_view>

#include "qboard/packet_script.h"

namespace talvik_test {

using qboard::PacketScript;
using qboard::PacketSide;
using qboard::TimedPacket;

inline PacketScript parsePacketScript(std::string_view text) { return qboard::ParsePacketScript(text); }
inline PacketScript loadPacketScript(const std::string& path) { return qboard::LoadPacketScript(path); }

// The path of a file under tests/data.
std::string testDataPath(std::string_view relative);

}  // namespace talvik_test
