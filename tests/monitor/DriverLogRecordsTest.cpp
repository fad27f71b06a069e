/*
 * Feeds hand-built reads to the record walker and compares what its visitor receives. Every case
 * joins records, good and damaged, into one buffer; the visitor turns the good ones into text
 * lines and gathers the problems in a second list. Both lists are compared in full, so an extra
 * line or problem fails a case just as a missing one does.
 */
#include "DriverLogRecords.h"

#include <gtest/gtest.h>

#include "DriverLogBuilders.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes record(std::uint32_t major, std::uint32_t board, std::uint32_t line, const Bytes& payload,
             std::uint32_t media = LOG_MESSAGE_MEDIA, std::int64_t length = talvik_test::kWholeLength) {
  return talvik_test::logRecord(major, board, line, payload, media, length);
}
Bytes text(const std::string& s) { return talvik_test::logText(s); }
Bytes join(std::initializer_list<Bytes> parts) { return talvik_test::joinBytes(parts); }

// Collects in call order. The problem's second argument is left unnamed, so its value goes
// unchecked here.
struct Collect final : DriverLogVisitor {
  std::vector<std::string> lines;
  std::vector<DriverLogProblem> problems;
  void record(const DriverLogRecord& r) override { lines.push_back(driverLogLine("T", r)); }
  void problem(DriverLogProblem p, std::uint32_t) override { problems.push_back(p); }
};

// Six words with the low byte first: 0x00, 0xCC is shown as 0xCC00 and 0x02, 0x00 as 0x0002.
const Bytes kCommand = {0x00, 0xCC, 0x02, 0x00, 0x05, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};

TEST(DriverLogRecords, ReadsAreWalkedRecordByRecord) {
  using P = DriverLogProblem;
  // An empty problems list demands silence: the record of major 1 gives neither a line nor a
  // problem, while major 7 gives BadMajor and the walk goes on.
  struct Case {
    const char* name;
    Bytes read;
    std::vector<std::string> lines;
    std::vector<P> problems;
  } cases[] = {
      {"text, command of three words, major 1",
       join({record(4, 0, 0, text("INFO> hi")), record(2, 2, 5, {1, 0, 2, 0, 3, 0}), record(1, 0, 0, {})}),
       {"T  0 0  0 TXT INFO> hi\r\n", "T  2 0  5 CMD 0x0001 0x0002 0x0003 \r\n"},
       {}},
      {"message from a board", record(3, 1, 12, kCommand),
       {"T  1 0  12 QT  0xCC00 0x0002 0x0005 0x0001 0x0002 0x0000 \r\n"}, {}},
      {"bad media in the middle drops the rest",
       join({record(4, 0, 0, text("a")), record(4, 0, 0, text("b"), 0), record(4, 0, 0, text("c"))}),
       {"T  0 0  0 TXT a\r\n"}, {P::BadMedia}},
      {"unknown major skipped", join({record(7, 0, 0, {}), record(4, 0, 0, text("after"))}),
       {"T  0 0  0 TXT after\r\n"}, {P::BadMajor}},
      {"length 0", join({record(4, 0, 0, text("a")), record(4, 0, 0, text("b"), LOG_MESSAGE_MEDIA, 0)}),
       {"T  0 0  0 TXT a\r\n"}, {P::BadLength}},
      {"length under the header", record(2, 0, 0, {1, 0, 2, 0}, LOG_MESSAGE_MEDIA, 20), {}, {P::BadLength}},
      {"length past the read", record(2, 0, 0, {1, 0}, LOG_MESSAGE_MEDIA, 100), {}, {P::Overrun}},
      {"tail shorter than a header", join({record(4, 0, 0, text("a")), Bytes(20, 0xAF)}), {"T  0 0  0 TXT a\r\n"},
       {P::ShortHeader}},
      {"text filling its record without NUL", record(4, 0, 0, Bytes{'a', 'b', 'c', 'd'}), {"T  0 0  0 TXT abcd\r\n"},
       {}},
      {"odd payload byte left out", record(3, 0, 0, {1, 0, 2}), {"T  0 0  0 QT  0x0001 \r\n"}, {}},
  };
  // A fresh collector for each case keeps one case's lines out of the next.
  for (const Case& c : cases) {
    Collect collect;
    walkDriverLog(c.read.data(), c.read.size(), collect);
    EXPECT_EQ(collect.lines, c.lines) << c.name;
    EXPECT_EQ(collect.problems, c.problems) << c.name;
  }
}

}  // namespace
