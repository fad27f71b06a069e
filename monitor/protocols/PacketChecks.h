// Integrity checks of line packets, and the sequence and vote rules that several protocols use.
#pragma once

#include <cstdint>

// CRC-16/X.25: initial value 0xFFFF, reflected polynomial 0x1021 (0x8408), final complement.
std::uint16_t crc16X25(std::uint32_t length, const std::uint8_t* bytes);

enum class Integrity {
  None,
  Crc16X25,  // the last two bytes: CRC-16/X.25 of the bytes before them, low byte first
  Sum8,      // S, the 8-bit sum of all bytes but the last, is 0 or 0x80, or the last byte is S - 1 or S - 0x80
  Parity2,   // bits 6 and 7 of the last byte: (one-bits of the other bytes + 2) mod 4, bit 6 the high one
};

struct CheckResult {
  bool ok = true;
  unsigned stored = 0;    // the check value the packet carries
  unsigned computed = 0;  // the value computed over the packet
};

// A packet too short to carry its check fails it.
CheckResult checkIntegrity(Integrity integrity, const std::uint8_t* data, int len);
// Bytes of the check at the end of a packet.
int integrityTrailer(Integrity integrity);

// Packet numbers of one direction: each must be the previous one plus step, except after the
// wrap number (and before the first number when initialAcceptsAny), and the restart number
// is always taken.
struct SequenceRule {
  int step = 1;
  int wrap = -1;
  int restart = 0;
  int initial = -1;
  bool initialAcceptsAny = true;
};

class SequenceCheck {
 public:
  explicit SequenceCheck(SequenceRule rule = {}) : rule_(rule), previous_(rule.initial) {}
  // Stores the number; false when it breaks the sequence.
  bool accept(int number);
  int previous() const { return previous_; }

 private:
  SequenceRule rule_;
  int previous_;
};

// Three copies of one value: the one that two of them share.
enum class VoteResult { Agreed, Voted, Failed };
struct Vote {
  VoteResult result;
  std::uint16_t value;
};
Vote voteTriple(std::uint16_t first, std::uint16_t second, std::uint16_t third);

// The 12-bit words packed most significant first into bytes: word i from bit 12 * i.
std::uint16_t unpack12(const std::uint8_t* data, int index);
