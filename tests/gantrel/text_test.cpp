// Formatting of control texts and trimming.
#include <gtest/gtest.h>

#include <functional>

#include <SWTest.h>

#include "test_resources.h"

namespace {

// Checks the printf-like formatting behind SetItemText and the trimming done by CleanLine. The
// first test writes a table of formats to one label and reads each result back as UTF-8. The
// second trims wide and narrow strings in their own buffers.
TEST(Text, FormatsAsTheProgramExpects) {
  RegisterTestResources();
  TestDialog dialog(nullptr, SWDLG_MODELESS);
  ASSERT_EQ(dialog.dwCreate(), 0u);
  struct Case {
    std::function<void(SWObject&)> set;
    std::string expected;
  };
  const WCHAR wide[] = u"файл.wav";
  // Less obvious rules among these: %ls and %S both take wide text, %c takes a wide character
  // (0x416 is Ж), %.3s cuts "abcdef" to "abc", and a null string prints as nothing.
  const Case cases[] = {
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%d", -45); }, "-45"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "[%5d|%-4d]", 12, 7); }, "[   12|7   ]"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%04X (%d)", 0xd8, 256); }, "00D8 (256)"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%08X", 0x1234u); }, "00001234"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%01X.%01X.%02X.%04X", 1, 2, 3, 4); }, "1.2.03.0004"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%s %d", "Линия", 7); }, "Линия 7"},
      {[&](SWObject& d) { d.SetItemText(IDC_LABEL, "'%ls' %S", wide, wide); }, "'файл.wav' файл.wav"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%c%c/%c%c", '1', '2', 0x416, '4'); }, "12/Ж4"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%04hd.%02hd %u%%", 2024, 5, 100u); }, "2024.05 100%"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%.3s|%s", "abcdef", nullptr); }, "abc|"},
      {[](SWObject& d) { d.SetItemText(IDC_LABEL, "%lu %lld", 4000000000ul, -5ll); }, "4000000000 -5"},
  };
  for (const Case& c : cases) {
    c.set(dialog);
    // One label serves all cases, so each text must fully replace the one before.
    EXPECT_EQ(SWTest::Text(dialog.hGetWnd(), IDC_LABEL), c.expected);
  }
}

TEST(Text, CleanLineTrimsBlanksInPlace) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"  abc  ", u"abc"}, {u"\tx y\t", u"x y"}, {u"", u""}, {u"   ", u""}, {u"a", u"a"},
  };
  for (const auto& [input, expected] : cases) {
    // CleanLine changes its argument, so it gets a writable copy of the constant case.
    std::u16string buffer = input;
    CleanLine(buffer.data());
    // The string object keeps its old length, 7 for "  abc  ", so it is compared only up to the
    // terminator that CleanLine moved.
    EXPECT_EQ(std::u16string(buffer.c_str()), expected);
  }
  char narrow[] = "  12.wav ";
  CleanLine(narrow);
  EXPECT_STREQ(narrow, "12.wav");
}

}  // namespace
