// Definity frames for tests: element frames with valid sequence numbers (one counter a
// direction, 0 to 7 and round again) and CRC-16/X.25 trailers, and the elements of a call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "FakeStreamDevice.h"

namespace talvik_test::definity {

// An 0xE3 frame with the sequence number and element bytes, and its CRC.
Bytes frame(int seq, const Bytes& element);
// A frame of another kind (0xE1 and the like): the bytes and their CRC.
Bytes rawFrame(const Bytes& bytes);

// Frames of one line in the order sent.
class Traffic {
 public:
  Bytes ats(const Bytes& element) { return frame(next(atsSeq_), element); }
  Bytes ta(const Bytes& element) { return frame(next(taSeq_), element); }

 private:
  static int next(int& seq) {
    int n = seq;
    seq = (seq + 1) % 8;
    return n;
  }
  int atsSeq_ = 0;
  int taSeq_ = 0;
};

// Exchange elements.
Bytes lamps(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> lampStates);
Bytes display(std::string_view text, std::uint8_t code = 0xE3);
inline const Bytes kResetCall = {0x80, 0x0E};
inline const Bytes kDateTime = {0xE0, 0x05, 0x11, 0x0A, 0x14};
// Display escape sequences: cursor to row 0 column 0, and erase line.
inline constexpr std::string_view kHome{"\x1B[\x00;\x00H", 6};
inline constexpr std::string_view kErase = "\x1B[0K";

// Set elements.
inline const Bytes kHookUp = {0x80, 0x02};
inline const Bytes kHookDown = {0x80, 0x01};
inline const Bytes kSecondHookUp = {0x80, 0x20, 0x0E};
inline const Bytes kSecondHookDown = {0x80, 0x20, 0x1C};
Bytes key(char digit);

}  // namespace talvik_test::definity
