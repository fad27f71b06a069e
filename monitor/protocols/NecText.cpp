#include "NecText.h"

#include "Cp1251Text.h"

namespace nec {

namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Labels and prompts of the set's menus: a text holding one shows nothing to take.
constexpr std::string_view kLabels[] = {
    "InPg", "ExPg", "P/U", "PRT", "COR", "Voice", "Conf", "List",
    "\xCF\x50\x30\x42\x45\x50\xC8\x54\xDC",  // check
    "\x43\xCF\xC8\x43\x30\xCA",              // list
    "\x42\xDB\x33\x30\x42\x30\x42",          // calls
    "\x43\xCF\xC8\x43",                      // list, short
    "\xCA\x30\x48\xD4\x45\x50\x45",          // conference
    "\xCA\x30\x48\xD4",                      // conference, short
    "\xC4\xC8\xD1\xCF",                      // display
    "\xCC\xC8\xCA\xD0",                      // microphone
    "\xD1\xCE\xD5\xD0",                      // save
};

// Call keywords in the order they are tried: what follows one tells a number from words.
constexpr std::string_view kKeywords[] = {
    "BUSY",
    "\x33\x41\x48\xDF\x54\x30",  // busy
    "CALL FROM",
    "\x42\xDB\x33\x30\x42\x3C",  // call <
    "CALLING",
    "\x42\xDB\x33\x30\x42",      // call
    "TALKING TO",
    "\x50\x41\x33\xC3\x30\x42\x30\x50\x20\x43",  // talking to
};

constexpr std::string_view kStopWords[] = {
    "\xCA\x30\x48\xD4\x45\x50\x45",  // conference
    "\xCA\x30\x48\xD4\x2E\x2E\x2E",  // conference...
    "\x30\x43\x42\x30\xC1\x30\xC6",  // free
    "\xCF\x45\x50\x45\xCA\xCB",      // transfer
    "\xCF\x30\x42\x54",              // repeat
    "\x43\x4F\x58\x50\x41\x48",      // save
    "\x42\xDB\x33\x30\x42",          // call
    "\x42\xDB\x33\x30\x42\x3C",      // call <
    "ANSWERED", "CALLING", "CALL", "FROM", "HIST.", "MIC", "MSG", "REDIAL", "RESTRICT", "SPEED", "STA.", "SYS.",
};

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '*'; }

bool isDialText(std::string_view word) {
  for (char c : word)
    if (!isNumberChar(c)) return false;
  return true;
}

// What follows a keyword's first occurrence, blanks and '*' passed over: 0 when nothing does.
char afterKeyword(std::string_view text, std::string_view keyword) {
  std::size_t at = text.find(keyword);
  if (at == std::string_view::npos) return 0;
  for (std::size_t i = at + keyword.size(); i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '*') return text[i];
  return 0;
}

}  // namespace

std::uint8_t translateDisplayChar(std::uint8_t code) {
  if (code >= 0xB1 && code <= 0xB6) return static_cast<std::uint8_t>(code + 15);
  if (code == 0xB7) return 0xA8;
  if (code >= 0xB8 && code <= 0xD1) return static_cast<std::uint8_t>(code + 14);
  return code;
}

TextClass classifyText(std::string_view text) {
  if (text.empty()) return {};
  if (has(text, ":") && (has(text, "AM") || has(text, "PM"))) return {TEXT_DATE_TIME, true, false, " - DateTime"};
  if (has(text, "DDD") || has(text, "<Day>")) return {};
  if (has(text, "Line")) return {TEXT_LINE};
  if (containsAnyOf(text, kLabels)) return {};
  if (has(text, "0:00:00")) return {TEXT_NUMBER, true, false, " - TalkTime"};
  if (has(text, ":")) return {TEXT_DATE_TIME, true, false, " - DateTime"};
  if (has(text, "[") && has(text, "]")) return {};
  bool keyword = false;
  for (std::string_view word : kKeywords) {
    if (!has(text, word)) continue;
    keyword = true;
    char next = afterKeyword(text, word);
    if (next != 0) return {next >= '0' && next <= '9' ? TEXT_NUMBER : TEXT_WORDS, true, true};
  }
  return {TEXT_NUMBER, false, keyword};
}

bool hasLetter(std::string_view word) {
  for (char ch : word) {
    auto c = static_cast<std::uint8_t>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0) return true;
  }
  return false;
}

bool isStopWord(std::string_view word) {
  if (isDialText(word)) return false;  // the empty word among them
  if (!hasLetter(word)) return true;
  if (has(word, ":") || has(word, "/") || has(word, "[") || has(word, "]")) return true;
  return isOneOf(word, kStopWords);
}

std::string findNumberRun(std::string_view text) {
  std::string run;
  for (char c : text) {
    if (isNumberChar(c)) {
      run += c;
      continue;
    }
    if (run.size() >= 3) return run;
    run.clear();
  }
  return run;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace nec
