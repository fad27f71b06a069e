/*
 * Splits a block of driver-log bytes into records and formats a record as one text line.
 * walkDriverLog checks each header before it uses the length to step on, and a header that fails
 * ends the walk, since the next record can no longer be found. An unknown major is reported and
 * stepped over. The payload handed to the visitor points into the caller's block and lives only as
 * long as that does.
 */
#include "DriverLogRecords.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kMajorSkipped = 1;

const char* kindOf(std::uint32_t major) {
  switch (major) {
    case LOG_MAJOR_COMMAND: return "CMD";
    case LOG_MAJOR_MESSAGE: return "QT ";
    default: return "TXT";
  }
}

void appendWords(std::string& line, const std::uint8_t* payload, std::size_t bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char word[7] = {'0', 'x', 0, 0, 0, 0, ' '};
  // Words are stored low byte first: bytes 34 12 give "0x1234 ". An odd last byte is left out.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    unsigned value = payload[i] | (payload[i + 1] << 8);
    word[2] = kHex[(value >> 12) & 15];
    word[3] = kHex[(value >> 8) & 15];
    word[4] = kHex[(value >> 4) & 15];
    word[5] = kHex[value & 15];
    line.append(word, sizeof word);
  }
}

}  // namespace

std::size_t walkDriverLog(const std::uint8_t* data, std::size_t size, DriverLogVisitor& visitor) {
  std::size_t records = 0;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t left = size - pos;
    if (left < LOG_HEADER_SIZE) {
      visitor.problem(DriverLogProblem::ShortHeader, static_cast<std::uint32_t>(left));
      break;
    }
    TLogMessageHeader header;
    // Records may have any length, so a header can lie unaligned; it is copied rather than read in
    // place.
    std::memcpy(&header, data + pos, sizeof header);
    if (header.dwMedia != LOG_MESSAGE_MEDIA) {
      visitor.problem(DriverLogProblem::BadMedia, header.dwMedia);
      break;
    }
    // This check also keeps the walk moving: a length of 0 would leave pos where it is for ever.
    if (header.dwLenInBytes < LOG_HEADER_SIZE) {
      visitor.problem(DriverLogProblem::BadLength, header.dwLenInBytes);
      break;
    }
    if (header.dwLenInBytes > left) {
      visitor.problem(DriverLogProblem::Overrun, header.dwLenInBytes);
      break;
    }
    switch (header.dwMajor) {
      // Stepped over without a report and not counted in the result.
      case kMajorSkipped:
        break;
      case LOG_MAJOR_COMMAND:
      case LOG_MAJOR_MESSAGE:
      case LOG_MAJOR_TEXT: {
        DriverLogRecord record{header.dwMajor, header.dwBoard, header.dwExtra, header.dwLine,
                               data + pos + LOG_HEADER_SIZE, header.dwLenInBytes - LOG_HEADER_SIZE};
        visitor.record(record);
        ++records;
        break;
      }
      default:
        visitor.problem(DriverLogProblem::BadMajor, header.dwMajor);
        break;
    }
    pos += header.dwLenInBytes;
  }
  return records;
}

std::string driverLogLine(std::string_view stamp, const DriverLogRecord& record) {
  char head[64];
  std::snprintf(head, sizeof head, " %d %d % 2d ", static_cast<int>(record.board), static_cast<int>(record.extra),
                static_cast<int>(record.line));
  std::string line;
  // A word takes 7 characters for 2 bytes, so 4 per byte is enough.
  line.reserve(stamp.size() + 80 + record.payloadBytes * 4);
  line.append(stamp);
  line += ' ';
  line += head;
  line += kindOf(record.major);
  line += ' ';
  if (record.major == LOG_MAJOR_TEXT) {
    const char* text = reinterpret_cast<const char*>(record.payload);
    // The text ends at its first zero byte or at the payload's end, so it needs no terminator.
    line.append(text, strnlen(text, record.payloadBytes));
  } else {
    appendWords(line, record.payload, record.payloadBytes);
  }
  line += "\r\n";
  return line;
}
