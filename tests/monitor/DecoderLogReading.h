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

// The log texts that start so.
inline Events linesStarting(const Events& texts, std::string_view start) {
  Events lines;
  for (const std::string& text : texts)
    if (text.rfind(start, 0) == 0) lines.push_back(text);
  return lines;
}

// The log texts from the first one that is `first` on, at most count of them (none without it).
inline Events linesFrom(const Events& texts, std::string_view first, std::size_t count) {
  std::size_t at = 0;
  while (at < texts.size() && texts[at] != first) ++at;
  Events lines;
  for (; at < texts.size() && lines.size() < count; ++at) lines.push_back(texts[at]);
  return lines;
}

// The "-*- " statistics lines among the log texts.
inline Events statisticsLines(const Events& texts) { return linesStarting(texts, "-*- "); }

// The decoder's address as its statistics and screen lines show it.
inline unsigned decoderAddress(const BaseProtocol* decoder) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(decoder) & 0xFFFFFFFFu);
}

// A statistics line of the decoder as it writes it: errors are the fields after ALL.
inline std::string statisticsLine(const BaseProtocol* decoder, const char* kind, int all, const char* errors) {
  char line[160];
  std::snprintf(line, sizeof line, "-*- %s (0x%08x) : (ALL=%08d, ERR={%s})", kind, decoderAddress(decoder), all,
                errors);
  return line;
}

// Where a trace line's packet bytes (its trailing " XX" groups) begin.
inline std::size_t packetBytesStart(std::string_view text) {
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  std::size_t end = text.size();
  while (end >= 4 && text[end - 1] == ' ' && isHex(text[end - 2]) && isHex(text[end - 3]) && text[end - 4] == ' ')
    end -= 3;
  return end;
}

// The number of packet bytes a trace line shows.
inline std::size_t tracedBytes(std::string_view text) { return (text.size() - packetBytesStart(text)) / 3; }

// A trace line's text without its packet bytes and padding.
inline std::string withoutPacketBytes(std::string text) {
  text.erase(packetBytesStart(text));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The trace lines of the label among the log texts, as "direction annotation".
inline Events traceLines(const Events& texts, std::string_view label) {
  Events out;
  const std::string prefix = std::string(label) + " ";
  for (const std::string& text : texts)
    if (text.rfind(prefix, 0) == 0) out.push_back(withoutPacketBytes(text.substr(prefix.size())));
  return out;
}

// The log texts that are not trace lines of the label.
inline Events notesBesides(const Events& texts, std::string_view label) {
  Events out;
  const std::string prefix = std::string(label) + " ";
  for (const std::string& text : texts)
    if (text.rfind(prefix, 0) != 0) out.push_back(text);
  return out;
}

}  // namespace talvik_test
