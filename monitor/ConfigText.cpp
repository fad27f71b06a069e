/*
 * Turns the text of the config file into ConfigValues, line by line. Keys are searched in an
 * upper-cased copy, so their case does not matter, while list entries are cut from the original
 * line. A key counts wherever it stands in a line, and a later line that sets the same key wins.
 */
#include "ConfigText.h"

namespace {

constexpr std::string_view kLogKey = "ISDNM_LOG";
constexpr std::string_view kAonSkipKey = "AON_SKIP";
constexpr std::string_view kDectIdKey = "DECT_ID";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  return pos;
}

// The value of an ON/OFF key: the word after the key and an optional "=".
std::string_view switchValue(std::string_view upper, std::size_t afterKey) {
  std::size_t pos = skipBlanks(upper, afterKey);
  // "ISDNM_LOG=ON", "ISDNM_LOG = ON" and "ISDNM_LOG ON" all yield ON; a key with nothing after it
  // yields an empty word.
  if (pos < upper.size() && upper[pos] == '=') pos = skipBlanks(upper, pos + 1);
  std::size_t end = pos;
  while (end < upper.size() && !isBlank(upper[end])) ++end;
  return upper.substr(pos, end - pos);
}

void parseSwitch(std::string_view upper, std::string_view key, std::optional<bool>& target,
                 std::vector<std::string>& problems) {
  std::size_t pos = upper.find(key);
  if (pos == std::string_view::npos) return;
  std::string_view value = switchValue(upper, pos + key.size());
  // The target is set even for a bad or empty word, so such a line overrides an earlier ON with
  // false.
  target = value == "ON";
  if (value != "ON" && value != "OFF")
    problems.push_back("Config.ini: " + std::string(key) + " value '" + std::string(value) +
                       "' is neither ON nor OFF, taken as OFF");
}

void parseAonSkip(std::string_view line, std::string_view upper, ConfigValues& values) {
  std::size_t pos = upper.find(kAonSkipKey);
  if (pos == std::string_view::npos) return;
  std::size_t eq = upper.find('=', pos + kAonSkipKey.size());
  if (eq == std::string_view::npos) {
    values.problems.push_back("Config.ini: AON_SKIP without '=', list kept");
    return;
  }
  std::vector<std::string> tokens;
  // Upper-casing keeps the length, so an offset found in upper is valid in line too.
  std::size_t cur = eq + 1;
  while ((cur = skipBlanks(line, cur)) < line.size()) {
    std::size_t end = cur;
    while (end < line.size() && !isBlank(line[end])) ++end;
    tokens.emplace_back(line.substr(cur, end - cur));
    cur = end;
  }
  // "AON_SKIP=12 34" gives two entries; nothing after "=" gives an empty list that is set, unlike
  // an absent key.
  values.aonSkip = std::move(tokens);
}

}  // namespace

// The lines are views into text, which must outlive them.
std::vector<std::string_view> splitConfigLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is one line end: "a\r\n\nb" gives "a", an empty line and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string upperCase1251(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    auto b = static_cast<unsigned char>(c);
    // The comparison needs the unsigned value, since 0xE0 and above are negative in a signed char.
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) c = static_cast<char>(b - 0x20);
  }
  return upper;
}

void parseConfigLine(std::string_view line, ConfigValues& values) {
  std::string upper = upperCase1251(line);
  parseSwitch(upper, kLogKey, values.logOn, values.problems);
  parseAonSkip(line, upper, values);
  parseSwitch(upper, kDectIdKey, values.dectId, values.problems);
}

ConfigValues parseConfigText(std::string_view text) {
  ConfigValues values;
  for (std::string_view line : splitConfigLines(text)) parseConfigLine(line, values);
  return values;
}
