#include "LogFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ReplayClock.h"

namespace {

constexpr std::size_t kTextSize = 2048;
constexpr std::size_t kLineSize = 4096;

std::string formatV(const char* format, va_list args) {
  char text[kTextSize];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return {};
  // vsnprintf returns the length the full text would have had, not what fitted: for 3000
  // characters it returns 3000, and the 2047 in the buffer are used.
  return std::string(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
}

}  // namespace

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatV(format, args);
  va_end(args);
  return text;
}

std::string formatLog(const char* format, ...) {
  try {
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    return logLine(text);
  } catch (...) {
    return {};
  }
}

std::string logLine(std::string_view text) {
  try {
    text = text.substr(0, std::min(text.size(), kTextSize - 1));
    std::string line = timePrefix();
    line.reserve(line.size() + text.size() + 2);
    line += text;
    if (line.size() > kLineSize - 3) line.resize(kLineSize - 3);
    line += "\r\n";
    return line;
  } catch (...) {
    return {};
  }
}

std::string timePrefix() {
  TimeStamp now = currentTime();
  return now.toString() + " ";
}

std::string wordsToHex(std::string_view prefix, const std::uint16_t* words, std::size_t count) {
  std::string text(prefix);
  // Each word takes seven characters, so three words add 21; with the final NUL that also fills
  // word exactly.
  text.reserve(prefix.size() + count * 7);
  char word[8];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(word, sizeof word, "0x%04X ", words[i]);
    text += word;
  }
  return text;
}
