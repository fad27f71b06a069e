#include "TimeStamp.h"

#include <cstdio>

namespace {

// A two-character field can read as a sign and a digit: "-1" gives -1, which as a WORD would be
// 65535, so it becomes 0.
WORD fieldOrZero(short value) { return value < 0 ? 0 : static_cast<WORD>(value); }

void putDigits(char* at, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Each log line starts with a stamp: fields in their widths are written digit by digit, the
// same text the format gives; any other value goes through the format.
std::string formatTimeStamp(const SYSTEMTIME& t) {
  if (t.wYear <= 9999 && t.wMonth <= 99 && t.wDay <= 99 && t.wHour <= 99 && t.wMinute <= 99 && t.wSecond <= 99 &&
      t.wMilliseconds <= 999) {
    std::string text = "0000.00.00 00:00:00.000";
    putDigits(&text[0], t.wYear, 4);
    putDigits(&text[5], t.wMonth, 2);
    putDigits(&text[8], t.wDay, 2);
    putDigits(&text[11], t.wHour, 2);
    putDigits(&text[14], t.wMinute, 2);
    putDigits(&text[17], t.wSecond, 2);
    putDigits(&text[20], t.wMilliseconds, 3);
    return text;
  }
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
