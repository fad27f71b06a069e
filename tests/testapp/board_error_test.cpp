// The board error dialog's texts: the system's text of the code and the debug record with
// the meaning of its load-trace code.
#include <CTBoardErrorDialog.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The first call only measures, the second writes into a string of that size. With an explicit
// length no terminating null is counted, so the result compares equal to a plain literal.
std::string Utf8(const std::u16string& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

TEST(BoardErrorTexts, TheCodeLineCarriesTheSystemsText) {
  EXPECT_EQ(Utf8(BoardErrorCodeText(0)), "Код ошибки 0. The operation completed successfully.\r\n");
  EXPECT_EQ(Utf8(BoardErrorCodeText(1117)),
            "Код ошибки 1117. The request could not be performed because of an I/O device error.\r\n");
  // Without a system text the line stops after the full stop and space: the line break belongs to
  // the system's text and is missing too.
  EXPECT_EQ(Utf8(BoardErrorCodeText(4242)), "Код ошибки 4242. ") << "a code without a system text";
}

TEST(BoardErrorTexts, TheLoadTraceIsExplained) {
  // %T, %P and %W mark what changes from case to case. The rest is fixed by the fields the loop
  // sets: dwIDMA 12 prints as 0000000C(12), and words 1 to 3 print as 0002 0003 0004.
  const std::string head = "dwDebug=7, dwLoadTrace=%T, dwPack=%P, IDMA=0000000C(12), lpwPack= %W 0002 0003 0004 ";
  struct Case {
    DWORD dwLoadTrace;
    DWORD dwPack;
    USHORT wPack0;
    const char* pszPack;
    const char* pszTail;
  };
  // dwLoadTrace picks the sentence, and two cases need a second field: 10028 repeats dwPack in its
  // tail, and 10120 looks at lpwPack[0], where 1299 adds the ASSERT sentence and 1283 does not. 0
  // and 10027 both end in the text for an unknown error.
  const Case cases[] = {
      {10193, 0, 1, "00000000(0)", "Ошибка выделения памяти при инициализации линии 3."},
      {10028, 0x83, 1, "00000083(131)", "Ошибка загрузки платы.Код ошибки функций 'HDMA'= 00000083(131)."},
      {10120, 0, 1283, "00000000(0)", "Ошибка инициализации платы. Расширенный код ошибки в поле 'lpwPack[0]'. "},
      {10120, 0, 1299, "00000000(0)",
       "Ошибка инициализации платы. Расширенный код ошибки в поле 'lpwPack[0]'. Плата 'упала' в 'ASSERT'. "},
      {10020, 0, 1, "00000000(0)", "Невозможно найти устройство с таким базовым портом."},
      {0, 0, 1, "00000000(0)", "Неизвестная ошибка, такой быть не должно."},
      {10027, 0, 1, "00000000(0)", "Неизвестная ошибка, такой быть не должно."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dwLoadTrace);
    TDebugData debug = {};
    debug.dwDebug = 7;
    debug.dwIDMA = 12;
    debug.dwLoadTrace = c.dwLoadTrace;
    debug.dwPack = c.dwPack;
    debug.lpwPack[0] = c.wPack0;
    debug.lpwPack[1] = 2;
    debug.lpwPack[2] = 3;
    debug.lpwPack[3] = 4;
    std::string expected = head;
    // Each marker is two characters long and must be present, since replace throws when find
    // returns npos. The inserted texts hold no percent sign, so one replacement cannot disturb the
    // next.
    expected.replace(expected.find("%T"), 2, std::to_string(c.dwLoadTrace));
    expected.replace(expected.find("%P"), 2, c.pszPack);
    char word[8];
    // The word is printed as four hex digits, so 1299 becomes 0513 and 1 becomes 0001. A USHORT
    // never needs more than four, which fits the buffer with its null.
    snprintf(word, sizeof word, "%04X", c.wPack0);
    expected.replace(expected.find("%W"), 2, word);
    EXPECT_EQ(Utf8(BoardErrorDebugText(debug)), expected + c.pszTail);
  }
}

}  // namespace
