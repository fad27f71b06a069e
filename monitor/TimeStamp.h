// The library's time stamp: "%04hd.%02hd.%02hd %02hd:%02hd:%02hd.%03hd" of a SYSTEMTIME.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

class TimeStamp {
 public:
  static constexpr const char* kLongFormat = "%04hd.%02hd.%02hd %02hd:%02hd:%02hd.%03hd";

  TimeStamp();
  explicit TimeStamp(const SYSTEMTIME& time);
  // Reads the fields from a text in the long format; fields that do not read stay 0.
  explicit TimeStamp(std::string_view text);

  static TimeStamp now();

  const std::string& toString();
  const SYSTEMTIME& time() const { return time_; }

 private:
  std::string text_;
  SYSTEMTIME time_;
};

// The text of a SYSTEMTIME in the long format.
std::string formatTimeStamp(const SYSTEMTIME& time);
