// Guard words: u32 fields holding kGuardWord among a decoder's fields, tested at the end of
// every call; a damaged one is reported with its value.
#pragma once

#include <cstdint>
#include <initializer_list>

inline constexpr std::uint32_t kGuardWord = 0x5ABCDEF5;

// How a decoder reports: its source name (for the assertion report, and as the line prefix
// "source: " when prefixed) and the line of its check.
struct GuardReport {
  const char* source;
  int line;
  bool prefixed;
};

// True when every word holds kGuardWord. Otherwise writes "FATAL ERROR!" and one
// "CHECK_WORD_n = 0x%08x!" line per word to the main log, raises the assertion report, and
// returns false.
bool checkGuardWords(std::initializer_list<std::uint32_t> words, const GuardReport& report);
