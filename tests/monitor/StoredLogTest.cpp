/*
 * Checks how a stored log is turned back into stream records. StoredLogReader cuts the file into
 * lines, parseStoredLine() sorts a line into record, command, no words or malformed, and
 * parseLogWords() reads the hex words. A line counts as a record only if its number of words
 * equals the length that its own head gives. Reader and parser are tested apart, on text held in
 * memory.
 */
#include "StoredLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

constexpr const char* kStamp = "2019.03.04 05:06:07.008";

// Writes a line in the log's layout: stamp, direction, then seven characters for each word
// including the blank after it. The buffer of eight holds these and the terminating zero.
std::string line(const char* direction, const Words& words) {
  std::string text = std::string(kStamp) + direction;
  char word[8];
  for (std::uint16_t w : words) {
    std::snprintf(word, sizeof word, "0x%04X ", w);
    text += word;
  }
  return text;
}

TEST(StoredLog, LinesGiveWholeRecordsOrAreRefused) {
  // The expected lengths follow from the head. A 0xDC00 record has four head words and its fourth
  // word counts those that follow: a 2 there makes six words, while a 4 promises eight and a line
  // with five is refused. A 0xEC00 record has four words in all.
  struct Case {
    const char* name;
    std::string text;
    StoredLineKind kind;
    Words words;
    const char* problem;
  } cases[] = {
      {"board record", line("    ", {0xEC00, 2, 8, 0}), StoredLineKind::Record, {0xEC00, 2, 8, 0}, ""},
      {"data record", line("    ", {0xDC00, 2, 1, 2, 0x1002, 0x8000}), StoredLineKind::Record,
       {0xDC00, 2, 1, 2, 0x1002, 0x8000}, ""},
      {"lower-case hex", std::string(kStamp) + "    0xec00 0x0002 0x0008 0x0000 ", StoredLineKind::Record,
       {0xEC00, 2, 8, 0}, ""},
      {"command line", line(" to ", {0xCC00, 2, 5, 1, 2}), StoredLineKind::Command, {}, ""},
      {"no words", std::string(kStamp) + "    ", StoredLineKind::NoWords, {}, ""},
      {"empty", "", StoredLineKind::NoWords, {}, ""},
      {"fewer words than the record's head says", line("    ", {0xDC00, 2, 1, 4, 0x1002}),
       StoredLineKind::Malformed, {}, "the line has 5 words, its record 8"},
      {"more words than the record", line("    ", {0xEC00, 2, 8, 0, 0}), StoredLineKind::Malformed, {},
       "the line has 5 words, its record 4"},
      {"shorter than the head", line("    ", {0xDC00, 2}), StoredLineKind::Malformed, {}, "shorter than its head"},
      {"tag the stream does not carry", line("    ", {0x1234, 2, 8, 0}), StoredLineKind::Malformed, {},
       "not one the stream carries"},
      {"slot that does not read", std::string(kStamp) + "    0xEC00 0x00G2 0x0008 0x0000 ", StoredLineKind::Malformed,
       {}, "word 2 does not read"},
      {"garbage stamp", "2019.13.04 05:06:07.008    0xEC00 0x0002 0x0008 0x0000 ", StoredLineKind::Malformed, {},
       "time stamp"},
      {"no stamp", "0xEC00 0x0002 0x0008 0x0000 ", StoredLineKind::Malformed, {}, "time stamp"},
      {"driver: line", "driver: 0xEC00 0x0002 0x0008 0x0000 ", StoredLineKind::Record, {0xEC00, 2, 8, 0}, ""},
  };
  for (const Case& c : cases) {
    Words words;
    StoredLine parsed = parseStoredLine(c.text, words);
    EXPECT_EQ(parsed.kind, c.kind) << c.name;
    // The words are compared for records only; for the other kinds the test makes no demand on
    // what is left in them.
    if (c.kind == StoredLineKind::Record) {
      EXPECT_EQ(words, c.words) << c.name;
    }
    // An empty expected text is found in every string, so rows with "" do not check the message.
    EXPECT_NE(parsed.problem.find(c.problem), std::string::npos) << c.name << ": " << parsed.problem;
  }
}

TEST(StoredLog, StampIsTheLineStart) {
  Words words;
  StoredLine parsed = parseStoredLine(line("    ", {0xEC00, 2, 8, 0}), words);
  ASSERT_TRUE(parsed.stamped);
  EXPECT_EQ(parsed.stamp.year, 2019);
  EXPECT_EQ(parsed.stamp.month, 3);
  EXPECT_EQ(parsed.stamp.day, 4);
  EXPECT_EQ(parsed.stamp.hour, 5);
  EXPECT_EQ(parsed.stamp.minute, 6);
  EXPECT_EQ(parsed.stamp.second, 7);
  EXPECT_EQ(parsed.stamp.milliseconds, 8);
  // A line that begins with "driver:" is a valid record but has no time, so callers must look at
  // `stamped` before using the stamp.
  EXPECT_FALSE(parseStoredLine("driver: 0xEC00 0x0002 0x0008 0x0000 ", words).stamped);
}

TEST(StoredLog, WordCountIsTheLengthOverSeven) {
  Words words;
  std::size_t bad = 0;
  // 20 / 7 gives 2: the third word lacks its closing blank and is left out without an error. With
  // the blank, 21 / 7 gives all three.
  ASSERT_TRUE(parseLogWords("0x0001 0x0002 0x0003", words, bad));  // 20 characters
  EXPECT_EQ(words, (Words{1, 2}));
  ASSERT_TRUE(parseLogWords("0x0001 0x0002 0x0003 ", words, bad));
  EXPECT_EQ(words, (Words{1, 2, 3}));
  // The blank belongs to the word, so a comma in its place makes the first word unreadable, and
  // its index 0 is reported.
  EXPECT_FALSE(parseLogWords("0x0001,0x0002 ", words, bad));
  EXPECT_EQ(bad, 0u);
}

// Runs the reader over a string as if it were a file. The const_cast is harmless because the
// stream is opened for reading only.
std::vector<std::string> readAll(const std::string& text, std::vector<bool>* overlong = nullptr) {
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  StoredLogReader reader(file);
  std::vector<std::string> lines;
  std::string_view line;
  bool tooLong = false;
  while (reader.next(line, tooLong)) {
    // Copied into a string of its own, so the result does not depend on how long the reader's view
    // stays valid.
    lines.emplace_back(line);
    if (overlong) overlong->push_back(tooLong);
  }
  std::fclose(file);
  return lines;
}

TEST(StoredLog, ReaderTakesLinesOfAnyLengthWithTheirCarriageReturnsOff) {
  std::string longRecord(300000, 'x');  // longer than a read block holds of it at once
  // The three lines end in CR LF, a bare LF and a CR at the end of the file; none of these
  // characters may remain in the result.
  std::string text = "first\r\n" + longRecord + "\nlast without end\r";
  EXPECT_EQ(readAll(text), (std::vector<std::string>{"first", longRecord, "last without end"}));
  EXPECT_EQ(readAll(""), std::vector<std::string>{});
  // Each line end closes one line, so two of them give two empty lines and no third one after the
  // last.
  EXPECT_EQ(readAll("\n\n"), (std::vector<std::string>{"", ""}));
}

TEST(StoredLog, OverlongLineIsPassedOverWhole) {
  // The limit is passed by 5000 characters, once in the middle of the file and once at its end
  // without a line end.
  std::string huge(StoredLogReader::kMaxLine + 5000, '0');
  std::vector<bool> overlong;
  std::vector<std::string> lines = readAll("a\n" + huge + "\nb\n" + huge, &overlong);
  // An overlong line still takes its place in the sequence, with empty text and the flag set, and
  // the line b after it is read normally.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(overlong, (std::vector<bool>{false, true, false, true}));
}

}  // namespace
