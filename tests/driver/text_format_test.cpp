// The driver's bounded formatter and text routines.
#include <gtest/gtest.h>

#include <string>

#include "text_format.h"

namespace {

// Formats into a buffer prefilled with '#' that is longer than the size passed on, then checks
// that the returned length equals the distance to the terminator. The result is cut at that
// length.
template <typename... Args>
std::string Format(ULONG size, PCSTR format, Args... args) {
  std::string buffer(size + 8, '#');
  const ULONG length = dwFormatText(buffer.data(), size, format, args...);
  EXPECT_EQ(buffer[size + 1], '#') << "wrote past the buffer";
  EXPECT_EQ(length, std::char_traits<char>::length(buffer.data()));
  return buffer.substr(0, length);
}

// Chosen when the first argument is a string rather than a number. Its 1024 bytes are ample for
// the table below, so truncation by size shows only where a size is given.
template <typename... Args>
std::string Format(PCSTR format, Args... args) {
  return Format(1024, format, args...);
}

TEST(TextFormatTest, ConversionsWidthsAndTruncation) {
  const std::string long300(300, 'a');
  struct Case {
    std::string got;
    std::string want;
  };
  // A width pads with zeros and also cuts from the left: 42 in %5d gives 00042, but 123 in %2d
  // gives 23. The sign is not counted, so -12345 in %3d gives -345. Widths above 8 act as 8, and
  // an unknown conversion disappears from the output.
  const Case cases[] = {
      {Format("plain text"), "plain text"},
      {Format("%d|%d|%d", 42, -7, 0), "42|-7|0"},
      {Format("%d", -2147483647 - 1), "-2147483648"},
      {Format("%u", 4294967295u), "4294967295"},
      {Format("%x %X", 0xabcdefu, 0x1F), "ABCDEF 1F"},
      {Format("%p", ULONG64{0x123456789ABCDEF0}), "123456789ABCDEF0"},
      {Format("%c%c", 'o', 'k'), "ok"},
      {Format("[%c]", 0), "[]"},
      {Format("%s=%s", "key", "value"), "key=value"},
      {Format("%s", static_cast<PCSTR>(nullptr)), "(null)"},
      {Format("100%%"), "100%"},
      {Format("a%qb", 5), "ab"},
      {Format("%5d", 42), "00042"},
      {Format("%08X", 0xBEEFu), "0000BEEF"},
      {Format("%0X", 0xBEEFu), "BEEF"},
      {Format("%2d", 123), "23"},
      {Format("%3d", -12345), "-345"},
      {Format("%12X", 0x1234u), "00001234"},
      {Format("%12p", ULONG64{0x1122334455667788}), "55667788"},
      {Format("%1234d", 7), "d"},  // width 123, then conversion '4'
      {Format("%05s", "str"), "str"},
      {Format("%s", long300.c_str()), std::string(126, 'a')},
      {Format("tail %"), "tail "},
      {Format("tail %12"), "tail "},
      {Format(8, "%s", "abcdefghij"), "abcdefg"},
      {Format(5, "%d", 123456), "1234"},
      {Format(1, "%d", 5), ""},
      {Format(4, "ab%%cd"), "ab%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(TextFormatTest, OutputStopsAtTheBufferAndIsTerminated) {
  std::string text(2000, 'x');
  std::string got = Format(1024, "%s%s%s%s%s%s%s%s%s%s", text.c_str(), text.c_str(), text.c_str(), text.c_str(),
                           text.c_str(), text.c_str(), text.c_str(), text.c_str(), text.c_str(), text.c_str());
  EXPECT_EQ(got, std::string(1023, 'x')) << "ten strings of 126 stop at 1023 characters";
  // Two strings fit in the buffer easily, so here it is the limit for each %s that cuts them.
  EXPECT_EQ(Format(1024, "%s%s", text.c_str(), text.c_str()).size(), 2u * TEXT_MAX_STRING);
  // Literal text has no limit of its own; only the buffer stops it, with one byte kept for the
  // terminator.
  std::string wide(1100, 'y');
  EXPECT_EQ(Format(1024, wide.c_str()).size(), 1023u);
  // With size 0 not even a terminator may be written, whereas size 1 yields an empty string.
  CHAR untouched = '#';
  EXPECT_EQ(dwFormatText(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(TextFormatTest, StringRoutines) {
  CHAR buffer[8];
  StrCopyN(buffer, "abcdefghij", sizeof(buffer));
  EXPECT_STREQ(buffer, "abcdefg");
  // A null source counts as empty text and still terminates the buffer.
  StrCopyN(buffer, nullptr, sizeof(buffer));
  EXPECT_STREQ(buffer, "");

  CHAR big[64] = "head";
  // Room remains for all 40 characters, so the limit on a single append applies. The return value
  // is the whole length, including the 4 already there.
  EXPECT_EQ(dwStrAppend(big, sizeof(big), "0123456789012345678901234567890123456789"), 4u + TEXT_MAX_APPEND);
  CHAR small[8] = "ab";
  EXPECT_EQ(dwStrAppend(small, sizeof(small), "cdefghij"), 7u);
  EXPECT_STREQ(small, "abcdefg");

  // Starts at 99 so that the final 0 proves a write. At most three digits are taken, and the
  // return value counts them: 12345 gives 3 and 123.
  ULONG value = 99;
  EXPECT_EQ(dwTextToUInt("12345", &value), 3u);
  EXPECT_EQ(value, 123u);
  EXPECT_EQ(dwTextToUInt("x1", &value), 0u);
  EXPECT_EQ(value, 0u);
}

}  // namespace
