// The records of a board driver's log device (TLogMessageHeader and its payload), as one read
// returns them, and the "DriverLog" line of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <quill/log_records.h>

struct DriverLogRecord {
  std::uint32_t major = 0;
  std::uint32_t board = 0;
  std::uint32_t extra = 0;
  std::uint32_t line = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadBytes = 0;
};

enum class DriverLogProblem {
  ShortHeader,  // fewer bytes left than a header: value = the bytes left
  BadMedia,     // value = dwMedia; the rest of the read is dropped
  BadLength,    // dwLenInBytes below the header: value = dwLenInBytes
  Overrun,      // dwLenInBytes beyond the bytes left: value = dwLenInBytes
  BadMajor,     // value = dwMajor; the record is skipped
};

class DriverLogVisitor {
 public:
  // A record of major type 2, 3 or 4.
  virtual void record(const DriverLogRecord& record) = 0;
  virtual void problem(DriverLogProblem problem, std::uint32_t value) = 0;

 protected:
  ~DriverLogVisitor() = default;
};

// Walks the records of data[0, size) in order; a problem other than BadMajor ends the walk.
// Records of major type 1 are passed over. Gives the records handed to the visitor.
std::size_t walkDriverLog(const std::uint8_t* data, std::size_t size, DriverLogVisitor& visitor);

// stamp + " " + " %d %d % 2d " (board, extra, line) + kind + " " + body + "\r\n"; the kind is
// "CMD", "QT " or "TXT"; the body "0x%04X " per payload u16 word, or the payload's text up to
// its NUL or its end.
std::string driverLogLine(std::string_view stamp, const DriverLogRecord& record);
