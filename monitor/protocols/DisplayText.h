// Reading numbers and words out of display text: digits, runs of digits, blanks trimmed off a
// text, and whether a run is new against the two texts delivered before it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// '0'..'9'; takes a char or a byte.
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The digits of the run that starts at text[at], '-' passed over; the run ends at any other
// character. Keeps up to max digits; at moves past the run.
std::string readDigitRun(std::string_view text, std::size_t& at, std::size_t max);

// The number scan of a display text: take(run, endsText) for each run of more than two digits,
// in order, with whether the run reaches the end of the text.
template <typename Take>
void forEachNumberRun(std::string_view text, std::size_t max, Take&& take) {
  for (std::size_t at = 0; at < text.size();) {
    if (!isDigit(text[at])) {
      ++at;
      continue;
    }
    std::string run = readDigitRun(text, at, max);
    if (run.size() > 2) take(std::move(run), at == text.size());
  }
}

// True when, at some position of the run, its byte differs from the byte of both stored texts
// there (a text shorter than the run has no byte there).
bool differsFromBoth(std::string_view run, std::string_view last, std::string_view before);

// Blanks off both ends; blanks inside and other characters stay.
std::string trimSpaces(std::string_view text);
