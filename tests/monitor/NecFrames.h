// NEC packets for tests. Exchange side: sub-packets {0x40 | length, command, parameters} (the
// long form 0x5F, length, ... from 31 parameter bytes on), joined into packets. Set side: 9-byte
// frames of three header words and three value words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "FakeStreamDevice.h"

namespace talvik_test::nec {

Bytes subPacket(std::uint8_t command, const Bytes& parameters = {});
// Sub-packets one after the other in one packet.
Bytes packet(std::initializer_list<Bytes> subPackets);

// Lamps: 0x53 in-call (1 on), 0x57 speaker (7 on), 0x50 speaker off (7) or lamps off (1).
Bytes lamp(std::uint8_t command, std::uint8_t value);
inline const Bytes kInCallOn = lamp(0x53, 0x01);
inline const Bytes kInCallOff = lamp(0x50, 0x01);
inline const Bytes kSpeakerOn = lamp(0x57, 0x07);
inline const Bytes kSpeakerOff = lamp(0x50, 0x07);
// Characters written to a display row from a column (1 to 16 characters, display code).
Bytes write(int row, int column, std::string_view text);
inline const Bytes kHookFlagUp = subPacket(0xA4);
inline const Bytes kHookFlagDown = subPacket(0xA0);

// Set frames.
Bytes key(char symbol);  // '0'..'9', '*', '#'
inline const Bytes kHookUp = {0x36, 0x03, 0x60, 0x36, 0x07, 0x10, 0x71, 0x07, 0x10};
inline const Bytes kHookDown = {0x36, 0x03, 0x60, 0x36, 0x07, 0x00, 0x70, 0x07, 0x00};
inline const Bytes kAllKeysOff = {0x32, 0x03, 0x20, 0x32, 0x07, 0xF0, 0x7F, 0x07, 0xF0};
inline const Bytes kRingOffKey = {0x35, 0x03, 0x50, 0x35, 0x07, 0x00, 0x70, 0x07, 0x00};

}  // namespace talvik_test::nec
