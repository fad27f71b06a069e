// Trace lines of decoder tests read back short: "direction annotation", without the label, the
// annotation's padding and the packet bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvik_test {

inline std::string withoutPacketBytes(std::string text) {
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  std::size_t end = text.size();
  while (end >= 4 && text[end - 1] == ' ' && isHex(text[end - 2]) && isHex(text[end - 3]) && text[end - 4] == ' ')
    end -= 3;
  text.erase(end);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The trace lines among the log texts (lines without their time stamp) of the decoder labelled so.
inline std::vector<std::string> shortTraces(const std::vector<std::string>& logTexts, std::string_view label) {
  std::vector<std::string> out;
  const std::string prefix = std::string(label) + " ";
  for (const std::string& text : logTexts)
    if (text.rfind(prefix, 0) == 0) out.push_back(withoutPacketBytes(text.substr(prefix.size())));
  return out;
}

}  // namespace talvik_test
