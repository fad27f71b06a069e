#include "DisplayText.h"

std::string readDigitRun(std::string_view text, std::size_t& at, std::size_t max) {
  std::string run;
  for (; at < text.size() && (isDigit(text[at]) || text[at] == '-'); ++at)
    if (isDigit(text[at]) && run.size() < max) run += text[at];
  return run;
}

bool differsFromBoth(std::string_view run, std::string_view last, std::string_view before) {
  auto same = [](std::string_view text, std::size_t k, char c) { return k < text.size() && text[k] == c; };
  for (std::size_t k = 0; k < run.size(); ++k)
    if (!same(last, k, run[k]) && !same(before, k, run[k])) return true;
  return false;
}

std::string trimSpaces(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}
