// Builders of the board driver's log records (a TLogMessageHeader and its payload), as the
// log device delivers them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <quill/log_records.h>

namespace talvik_test {

using LogBytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kWholeLength = -1;

// A record; `length` overrides the header's length field (kWholeLength: the real one).
inline LogBytes logRecord(std::uint32_t major, std::uint32_t board, std::uint32_t line, const LogBytes& payload,
                          std::uint32_t media = LOG_MESSAGE_MEDIA, std::int64_t length = kWholeLength) {
  TLogMessageHeader header{};
  header.dwLenInBytes =
      static_cast<std::uint32_t>(length != kWholeLength ? length : LOG_HEADER_SIZE + payload.size());
  header.dwMedia = media;
  header.dwMajor = major;
  header.dwBoard = board;
  header.dwLine = line;
  LogBytes bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A text payload: its bytes, a NUL, padded to whole words.
inline LogBytes logText(const std::string& s) {
  LogBytes bytes(s.begin(), s.end());
  bytes.push_back(0);
  while (bytes.size() % 4) bytes.push_back(0);
  return bytes;
}

inline LogBytes joinBytes(std::initializer_list<LogBytes> parts) {
  LogBytes all;
  for (const LogBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace talvik_test
