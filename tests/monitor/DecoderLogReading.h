// Reading a decoder's main-log lines back in tests: its trace lines without label, padding and
// bytes, its statistics lines, and event lists built from texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/BaseProtocol.h"

namespace talvik_test {

using Events = std::vector<std::string>;

// One "CODE 'c'" event per character of the text.
inline Events chars(const char* code, std::string_view text) {
  Events events;
  for (char c : text) events.push_back(std::string(code) + " '" + c + "'");
  return events;
}

inline Events join(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The "-*- " statistics lines among the log texts.
inline Events statisticsLines(const Events& texts) {
  Events lines;
  for (const std::string& text : texts)
    if (text.rfind("-*- ", 0) == 0) lines.push_back(text);
  return lines;
}

// A statistics line of the decoder as it writes it: errors are the fields after ALL.
inline std::string statisticsLine(const BaseProtocol* decoder, const char* kind, int all, const char* errors) {
  auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(decoder) & 0xFFFFFFFFu);
  char line[160];
  std::snprintf(line, sizeof line, "-*- %s (0x%08x) : (ALL=%08d, ERR={%s})", kind, address, all, errors);
  return line;
}

namespace detail {
inline bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
inline std::string withoutBytes(std::string text) {
  std::size_t end = text.size();
  while (end >= 4 && text[end - 1] == ' ' && isHex(text[end - 2]) && isHex(text[end - 3]) && text[end - 4] == ' ')
    end -= 3;
  text.erase(end);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
}  // namespace detail

// The trace lines of the label among the log texts, as "direction annotation".
inline Events traceLines(const Events& texts, std::string_view label) {
  Events out;
  const std::string prefix = std::string(label) + " ";
  for (const std::string& text : texts)
    if (text.rfind(prefix, 0) == 0) out.push_back(detail::withoutBytes(text.substr(prefix.size())));
  return out;
}

}  // namespace talvik_test
