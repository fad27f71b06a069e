// Code page conversions, as MultiByteToWideChar and WideCharToMultiByte give them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of cases through both conversion functions and checks the rules for lengths, buffers
// and flags in a plain test at the end. Each case gives a code page, an input and the expected
// result. Both table tests call the function twice, first without a buffer to learn the length and
// then with a buffer of just that length, so a wrong count fails before any text is compared.
struct DecodeCase {
  UINT codePage;
  DWORD flags;
  std::string in;
  std::u16string out;  // expected; empty with `error` set when the conversion fails
  DWORD error;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheUnitsWindowsGives) {
  const DecodeCase& c = GetParam();
  const int inLength = static_cast<int>(c.in.size());
  // Cleared so that a code left by an earlier call cannot pass for the expected one.
  SetLastError(0);
  // The explicit length means no terminator is converted or counted.
  int needed = MultiByteToWideChar(c.codePage, c.flags, c.in.data(), inLength, nullptr, 0);
  if (c.error) {
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  // Stops here on a mismatch, since the length sizes the buffer below. The six UTF-8 bytes of
  // U+0410 and U+1F600, for example, need three units, because the second character takes a
  // surrogate pair.
  ASSERT_EQ(needed, static_cast<int>(c.out.size()));
  std::u16string out(static_cast<size_t>(needed), u'\0');
  EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.in.data(), inLength, out.data(), needed), needed);
  EXPECT_EQ(out, c.out);
}

// CP_ACP and CP_OEMCP follow 1251 and 866 here. Without MB_ERR_INVALID_CHARS a bad UTF-8 byte
// becomes U+FFFD, and a sequence cut short gives one of them, not one for each byte. The literal
// after \xFF is split because the b would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    ::testing::Values(DecodeCase{1251, 0, "\xC0\xE1\xE2 z", u"\u0410\u0431\u0432 z", 0},
                      DecodeCase{CP_ACP, 0, "\xA8\xB8\x88\xB9", u"\u0401\u0451\u20AC\u2116", 0},
                      DecodeCase{1251, 0, "\x98", u"\u0098", 0},  // the byte 1251 leaves undefined
                      DecodeCase{866, 0, "\x80\xA0\xF0\xF1", u"\u0410\u0430\u0401\u0451", 0},
                      DecodeCase{CP_OEMCP, 0, "\xB0\xDB", u"\u2591\u2588", 0},
                      DecodeCase{CP_UTF8, 0, "\xD0\x90\xF0\x9F\x98\x80", u"\u0410\U0001F600", 0},
                      DecodeCase{CP_UTF8, 0, "a\xFF" "b", u"a\uFFFDb", 0},
                      DecodeCase{CP_UTF8, 0, "a\xE2\x82", u"a\uFFFD", 0},  // cut short at the end
                      DecodeCase{CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", u"", ERROR_NO_UNICODE_TRANSLATION},
                      DecodeCase{CP_UTF8, MB_PRECOMPOSED, "a", u"", ERROR_INVALID_FLAGS},
                      DecodeCase{12345, 0, "a", u"", ERROR_INVALID_PARAMETER}),
                         [](const auto& info) { return std::to_string(info.index); });

struct EncodeCase {
  UINT codePage;
  std::u16string in;
  std::string out;
  bool usedDefault;
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheBytesWindowsGives) {
  const EncodeCase& c = GetParam();
  const int inLength = static_cast<int>(c.in.size());
  // Neither TRUE nor FALSE, so the comparison below shows that the call wrote it.
  BOOL usedDefault = -1;
  // CP_UTF8 refuses a pointer for the used-default flag, so usedDefault is not checked for those
  // cases.
  BOOL* used = c.codePage == CP_UTF8 ? nullptr : &usedDefault;
  int needed = WideCharToMultiByte(c.codePage, 0, c.in.data(), inLength, nullptr, 0, nullptr, used);
  ASSERT_EQ(needed, static_cast<int>(c.out.size()));
  std::string out(static_cast<size_t>(needed), '\0');
  EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.in.data(), inLength, out.data(), needed, nullptr, used), needed);
  EXPECT_EQ(out, c.out);
  if (used) {
    EXPECT_EQ(usedDefault, c.usedDefault ? TRUE : FALSE);
  }
}

// A character the code page lacks becomes a question mark, and a surrogate pair gives just one:
// U+4E2D, U+1F600 and a full stop come out as three bytes. In UTF-8 a lone surrogate turns into
// the bytes of U+FFFD instead.
INSTANTIATE_TEST_SUITE_P(Table, Encode,
                         ::testing::Values(EncodeCase{1251, u"\u0410\u0431\u0432", "\xC0\xE1\xE2", false},
                                           EncodeCase{CP_ACP, u"\u20AC\u0098", "\x88\x98", false},
                                           EncodeCase{866, u"\u0410\u0451", "\x80\xF1", false},
                                           EncodeCase{866, u"a\u20AC", "a?", true},
                                           EncodeCase{1251, u"\u4E2D\U0001F600.", "??.", true},
                                           EncodeCase{CP_UTF8, u"\u0410\U0001F600", "\xD0\x90\xF0\x9F\x98\x80", false},
                                           EncodeCase{CP_UTF8, u"a\xD800z", "a\xEF\xBF\xBDz", false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(CodePages, TerminatorLengthsBuffersAndParameters) {
  WCHAR wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC0\xC1", -1, wide, 8), 3);  // the terminator is counted
  EXPECT_EQ(wide[2], 0);
  // Six characters and the terminator need seven units, and only three are offered.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // An input length of 0 is an error, not an empty result.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  char bytes[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0416", -1, bytes, 8, nullptr, nullptr), 2);
  EXPECT_STREQ(bytes, "\xC6");
  BOOL used = FALSE;
  // One unit in and one byte out, with no terminator written, so only the first byte is compared.
  EXPECT_EQ(WideCharToMultiByte(1251, 0, u"\u4E2D", 1, bytes, 8, "#", &used), 1);
  EXPECT_EQ(bytes[0], '#');
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // With this flag a lone surrogate fails the call instead of being replaced.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDC00", 1, bytes, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(GetACP(), 1251u);
  EXPECT_EQ(GetOEMCP(), 866u);
}

}  // namespace
