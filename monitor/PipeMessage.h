// Messages of the commands pipe: whole command records {0xCC00 or 0xCC01, handle, line, count,
// count words}, u16 little-endian, at most 1024 bytes a message. A message is checked whole
// before any of it is forwarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kMaxPipeMessageBytes = 1024;

struct PipeMessageCheck {
  bool ok = false;
  std::size_t records = 0;  // whole records, when ok
  std::string problem;      // why the message is refused, when not ok
};

PipeMessageCheck checkPipeMessage(const void* bytes, std::size_t size);

// The words of whole records from the start of words[0, count) that fit in maxWords; 0 when the
// first record does not fit or does not read as a command record.
std::size_t commandRecordsWithin(const std::uint16_t* words, std::size_t count, std::size_t maxWords);
