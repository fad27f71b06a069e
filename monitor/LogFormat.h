// Formatting of log lines: "time stamp" + " " + text + "\r\n". Outside texts are always passed as
// arguments, never as formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#define TALVIK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// The printf-style text alone, cut to 2047 bytes.
std::string formatText(const char* format, ...) TALVIK_PRINTF(1, 2);

// A main-log line: timePrefix() + the printf-style text (cut to 2047 bytes) + "\r\n".
std::string formatLog(const char* format, ...) TALVIK_PRINTF(1, 2);

// A main-log line of a text already made, cut as formatLog cuts its text.
std::string logLine(std::string_view text);

// The current time stamp (the replay clock during a replay) and one blank.
std::string timePrefix();

// prefix followed by "0x%04X " for each word.
std::string wordsToHex(std::string_view prefix, const std::uint16_t* words, std::size_t count);
