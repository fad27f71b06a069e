#include "PacketChecks.h"

#include <bit>

std::uint16_t crc16X25(std::uint32_t length, const std::uint8_t* bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint32_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0x8408 : crc >> 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

namespace {

CheckResult checkCrc(const std::uint8_t* data, int len) {
  if (len < 2) return {false, 0, 0};
  unsigned stored = data[len - 2] | (data[len - 1] << 8);
  unsigned computed = crc16X25(static_cast<std::uint32_t>(len - 2), data);
  return {stored == computed, stored, computed};
}

CheckResult checkSum(const std::uint8_t* data, int len) {
  if (len < 2) return {false, 0, 0};
  std::uint8_t sum = 0;
  for (int i = 0; i < len - 1; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  std::uint8_t last = data[len - 1];
  bool ok = sum == 0 || sum == 0x80 || last == static_cast<std::uint8_t>(sum - 1) ||
            last == static_cast<std::uint8_t>(sum - 0x80);
  return {ok, last, sum};
}

CheckResult checkParity(const std::uint8_t* data, int len) {
  if (len < 1) return {false, 0, 0};
  std::uint8_t last = data[len - 1];
  unsigned stored = ((last >> 6) & 1) * 2 + ((last >> 7) & 1);
  unsigned ones = 0;
  for (int i = 0; i < len - 1; ++i) ones += static_cast<unsigned>(std::popcount(data[i]));
  unsigned computed = (ones + 2) % 4;
  return {stored == computed, stored, computed};
}

}  // namespace

CheckResult checkIntegrity(Integrity integrity, const std::uint8_t* data, int len) {
  switch (integrity) {
    case Integrity::Crc16X25: return checkCrc(data, len);
    case Integrity::Sum8: return checkSum(data, len);
    case Integrity::Parity2: return checkParity(data, len);
    case Integrity::None: break;
  }
  return {};
}

int integrityTrailer(Integrity integrity) {
  switch (integrity) {
    case Integrity::Crc16X25: return 2;
    case Integrity::Sum8: return 1;
    case Integrity::Parity2:
    case Integrity::None: break;
  }
  return 0;
}

bool SequenceCheck::accept(int number) {
  int previous = previous_;
  previous_ = number;
  if (previous == rule_.initial && rule_.initialAcceptsAny) return true;
  if (previous == rule_.wrap || number == rule_.restart) return true;
  return number - previous == rule_.step;
}

Vote voteTriple(std::uint16_t first, std::uint16_t second, std::uint16_t third) {
  if (first == second && second == third) return {VoteResult::Agreed, first};
  if (first == second || first == third) return {VoteResult::Voted, first};
  if (second == third) return {VoteResult::Voted, second};
  return {VoteResult::Failed, first};
}

std::uint16_t unpack12(const std::uint8_t* data, int index) {
  int bit = 12 * index;
  int byte = bit / 8;
  unsigned pair = (data[byte] << 8) | data[byte + 1];
  return static_cast<std::uint16_t>(bit % 8 == 0 ? pair >> 4 : pair & 0x0FFF);
}
