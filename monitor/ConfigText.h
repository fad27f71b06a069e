// Config.ini text: lines and the three keys ISDNM_LOG, AON_SKIP and DECT_ID.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What one pass over the file's text sets; keys no line names stay unset.
struct ConfigValues {
  std::optional<bool> logOn;
  std::optional<bool> dectId;
  std::optional<std::vector<std::string>> aonSkip;
  std::vector<std::string> problems;  // one text per rejected value
};

// Cuts text into lines at CR, LF or CR LF; the text after the last line end is a line too.
std::vector<std::string_view> splitConfigLines(std::string_view text);

// Upper-cases ASCII letters and the lower-case letters of code page 1251 (0xE0-0xFF).
std::string upperCase1251(std::string_view text);

// Applies one line to values; a line may name several keys.
void parseConfigLine(std::string_view line, ConfigValues& values);

ConfigValues parseConfigText(std::string_view text);

// The default file written when none exists.
inline constexpr std::string_view kDefaultConfigText = "ISDNM_LOG=OFF\r\nAON_skip=\r\nDECT_id=OFF\r\n";
