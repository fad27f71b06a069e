/*
 * Checks the two functions that keep pipe messages made of whole command records. Records are
 * built as 16-bit words: a tag, two more head words, a count and that many command words.
 * checkPipeMessage() gets them as bytes and must name the first problem, while
 * commandRecordsWithin() gets words and must return how many fit a limit without splitting a
 * record.
 */
#include "PipeMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

Words join(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Words kControl = {0xCC00, 2, 5, 1, 2};
const Words kLine = {0xCC01, 2, 5, 1, 0x1105};

// Four head words come before the commands, so a count of 508 gives 512 words, exactly 1024 bytes.
Words recordOf(std::size_t count) {
  Words record = {0xCC01, 2, 5, static_cast<std::uint16_t>(count)};
  record.resize(4 + count, 0x0305);
  return record;
}

TEST(PipeMessage, OnlyWholeCommandRecordsOfAtMost1024BytesPass) {
  struct Case {
    const char* name;
    Words words;
    std::size_t extraByte;  // 1: one byte more than the words
    bool ok;
    const char* problem;
  } cases[] = {
      {"one control record", kControl, 0, true, ""},
      {"control and line records", join({kControl, kLine}), 0, true, ""},
      {"1024 bytes exactly", recordOf(508), 0, true, ""},
      {"1026 bytes", recordOf(509), 0, false, "longer than 1024 bytes"},
      {"empty", {}, 0, false, "empty message"},
      {"odd byte count", kControl, 1, false, "odd byte count"},
      {"head cut short", join({kControl, Words{0xCC00, 2}}), 0, false, "record 2 is cut short in its head"},
      {"stream record, not a command", Words{0xEC00, 2, 8, 0}, 0, false, "record 1 has the tag 0xEC00"},
      {"garbage after a record", join({kLine, Words{0x4141, 0x4141, 0x4141, 0x4141}}), 0, false,
       "record 2 has the tag 0x4141"},
      {"count past the end", Words{0xCC01, 2, 5, 3, 0x1105}, 0, false, "record 1 runs past the end"},
      {"no command words", Words{0xCC00, 2, 5, 0}, 0, false, "record 1 has no command words"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.words.size() * 2 + c.extraByte);
    if (!c.words.empty()) std::memcpy(bytes.data(), c.words.data(), c.words.size() * 2);
    PipeMessageCheck check = checkPipeMessage(bytes.data(), bytes.size());
    EXPECT_EQ(check.ok, c.ok) << c.name;
    // An empty expected text is found in any string, so for the passing cases only the ok flag
    // decides.
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.name << ": " << check.problem;
  }
}

// The replay splits its command buffer into pipe messages of whole records.
TEST(PipeMessage, RecordsWithinAMessageEndOnARecordBoundary) {
  Words many;
  for (int i = 0; i < 120; ++i) many.insert(many.end(), kControl.begin(), kControl.end());  // 1200 bytes
  // Records are five words long: 102 take 510 words, and a 103rd would need 515.
  EXPECT_EQ(commandRecordsWithin(many.data(), many.size(), 512), 510u);  // 102 records
  EXPECT_EQ(commandRecordsWithin(many.data() + 510, many.size() - 510, 512), 90u);
  Words big = recordOf(600);
  // The first record alone is 604 words, over the limit, so nothing fits.
  EXPECT_EQ(commandRecordsWithin(big.data(), big.size(), 512), 0u);
  // The count promises four command words but one follows.
  Words cut = {0xCC00, 2, 5, 4, 1};
  EXPECT_EQ(commandRecordsWithin(cut.data(), cut.size(), 512), 0u);
}

}  // namespace
