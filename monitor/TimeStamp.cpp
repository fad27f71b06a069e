/*
 * Turns a SYSTEMTIME into the long text format and back; formatTimeStamp alone produces the text,
 * and toString refreshes the stored string from the stored time through it.
 */
#include "TimeStamp.h"

#include <cstdio>

namespace {

// A two-character field can read as a sign and a digit: "-1" gives -1, which as a WORD would be
// 65535, so it becomes 0.
WORD fieldOrZero(short value) { return value < 0 ? 0 : static_cast<WORD>(value); }

}  // namespace

std::string formatTimeStamp(const SYSTEMTIME& t) {
  char text[256];
  std::snprintf(text, sizeof text, TimeStamp::kLongFormat, static_cast<short>(t.wYear),
                static_cast<short>(t.wMonth), static_cast<short>(t.wDay), static_cast<short>(t.wHour),
                static_cast<short>(t.wMinute), static_cast<short>(t.wSecond),
                static_cast<short>(t.wMilliseconds));
  return text;
}

TimeStamp::TimeStamp() : time_{} {}

TimeStamp::TimeStamp(const SYSTEMTIME& time) : time_(time) {}

TimeStamp::TimeStamp(std::string_view text) : time_{} {
  if (text.empty()) return;
  std::string copy(text.substr(0, 64));
  short f[7] = {};
  // Reading stops at the first field that fails: "2024.03.05 7" fills the first four and leaves
  // minute, second and milliseconds 0.
  std::sscanf(copy.c_str(), "%4hd.%2hd.%2hd %2hd:%2hd:%2hd.%3hd", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
              &f[6]);
  time_.wYear = fieldOrZero(f[0]);
  time_.wMonth = fieldOrZero(f[1]);
  time_.wDay = fieldOrZero(f[2]);
  time_.wHour = fieldOrZero(f[3]);
  time_.wMinute = fieldOrZero(f[4]);
  time_.wSecond = fieldOrZero(f[5]);
  time_.wMilliseconds = fieldOrZero(f[6]);
  toString();
}

TimeStamp TimeStamp::now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return TimeStamp(time);
}

const std::string& TimeStamp::toString() {
  text_ = formatTimeStamp(time_);
  return text_;
}
