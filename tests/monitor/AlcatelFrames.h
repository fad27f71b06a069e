// Alcatel packets for tests: one element between a two-byte header and a four-byte trailer,
// or sub-packets each led by its size, and the elements of a call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "FakeStreamDevice.h"

namespace talvik_test::alcatel {

// {0x06, len - 4, element..., trailer}.
Bytes packet(const Bytes& element);
// {0x06, len - 4, 0x0B, size, element, size, element..., trailer}.
Bytes subPackets(std::initializer_list<Bytes> elements);
// A display element: 27 p1 p2 and the text bytes.
Bytes text(std::string_view bytes, std::uint8_t p1 = 0x00, std::uint8_t p2 = 0x00);
// A digit that the exchange echoes while the set dials: 15 02 84 .. .. 37 01 digit.
Bytes dialEcho(char digit);
// A key of the set's keypad: 03 value.
Bytes key(char digit);

// Exchange elements.
inline const Bytes kRing = {0x29, 0x06};
inline const Bytes kAtsHookUp = {0x29, 0x01};
inline const Bytes kAtsHookDown = {0x29, 0x00};
// Set elements.
inline const Bytes kTaHookUp = {0x01};
inline const Bytes kTaHookDown = {0x02};

namespace dect {

// {0x06, len - 4, 0x12, code, channel, element}: the element is its content's size and the
// content; four trailer bytes follow.
Bytes packet(std::uint8_t code, std::uint8_t channel, const Bytes& content = {});
// Display items: C0 81 00 38 07 and the sub-elements.
Bytes display(std::initializer_list<Bytes> subElements);
// A display line's text sub-element: {size, 0x18, 0x00, 0x00, slot, text}.
Bytes textLine(std::uint8_t slot, std::string_view text);
// Digits keyed on the handset: 03 7B 2C count digits.
Bytes keypad(std::string_view digits);
// One key of the handset: 08 02 03 value.
Bytes key(char digit);

// Codes of byte 3.
inline constexpr std::uint8_t kExchange = 0x22;
inline constexpr std::uint8_t kActivate = 0xE0;
inline constexpr std::uint8_t kRelease = 0xE1;
inline constexpr std::uint8_t kPending = 0xE2;
inline constexpr std::uint8_t kElement = 0xE3;

// Exchange element contents.
inline const Bytes kRing = {0x08, 0x00, 0x29, 0x06};
inline const Bytes kAnswer = {0x08, 0x00, 0x29, 0x01};
inline const Bytes kHangUp = {0x08, 0x00, 0x29, 0x00};

}  // namespace dect

}  // namespace talvik_test::alcatel
