#include "ConfigText.h"

#include <gtest/gtest.h>

namespace {

using Tokens = std::vector<std::string>;

TEST(ConfigLines, CutAtCrLfOrCrLf) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"last line without end", {"last line without end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitConfigLines(c.text), c.lines) << c.text;
}

TEST(ConfigLines, UpperCaseCoversCodePage1251) {
  EXPECT_EQ(upperCase1251("isdnm_log=on 1"), "ISDNM_LOG=ON 1");
  EXPECT_EQ(upperCase1251("\xE0\xFF\xC0\xB8"), "\xC0\xDF\xC0\xB8");
}

struct SwitchCase {
  std::string_view text;
  std::optional<bool> logOn;
  std::optional<bool> dectId;
  std::size_t problems;
};

TEST(ConfigSwitches, ValuesAreWholeWords) {
  const SwitchCase cases[] = {
      {"isdnm_log=on\r\n", true, {}, 0},
      {"ISDNM_LOG=OFF", false, {}, 0},
      {"ISDNM_LOG = ON", true, {}, 0},
      {"ISDNM_LOG ON", true, {}, 0},
      {"ISDNM_LOG=NONE", false, {}, 1},
      {"ISDNM_LOG=", false, {}, 1},
      {"ISDNM_LOG=OFF DECT_ID=ON", false, true, 0},
      {"DECT_id=ON\nISDNM_LOG=ON", true, true, 0},
      {"ISDNM_LOG=OFF\nDECT_ID=OFF\nISDNM_LOG=ON", true, false, 0},
      {"; nothing here\r\n", {}, {}, 0},
  };
  for (const auto& c : cases) {
    ConfigValues v = parseConfigText(c.text);
    EXPECT_EQ(v.logOn, c.logOn) << c.text;
    EXPECT_EQ(v.dectId, c.dectId) << c.text;
    EXPECT_EQ(v.problems.size(), c.problems) << c.text;
  }
}

TEST(ConfigAonSkip, TokensInFileOrder) {
  struct Case {
    std::string_view text;
    std::optional<Tokens> tokens;
    std::size_t problems;
  } cases[] = {
      {"AON_SKIP= 8 +7  810", Tokens{"8", "+7", "810"}, 0},
      {"aon_skip=\t8\tabc", Tokens{"8", "abc"}, 0},
      {"AON_skip=\r\n", Tokens{}, 0},
      {"AON_SKIP 8 7", std::nullopt, 1},
      {"AON_SKIP=1\nAON_SKIP=2 3\n", Tokens{"2", "3"}, 0},
      {"AON_SKIP=1\nAON_SKIP 2\n", Tokens{"1"}, 1},
  };
  for (const auto& c : cases) {
    ConfigValues v = parseConfigText(c.text);
    EXPECT_EQ(v.aonSkip, c.tokens) << c.text;
    EXPECT_EQ(v.problems.size(), c.problems) << c.text;
  }
}

TEST(ConfigAonSkip, LfOnlyLinesDoNotLeakIntoEachOther) {
  ConfigValues v = parseConfigText("ISDNM_LOG=OFF\nAON_SKIP=8\nDECT_ID=ON\n");
  EXPECT_EQ(v.logOn, false);
  EXPECT_EQ(v.aonSkip, Tokens{"8"});
  EXPECT_EQ(v.dectId, true);
}

TEST(ConfigDefaults, DefaultTextParsesToDefaults) {
  ConfigValues v = parseConfigText(kDefaultConfigText);
  EXPECT_EQ(v.logOn, false);
  EXPECT_EQ(v.dectId, false);
  EXPECT_EQ(v.aonSkip, Tokens{});
  EXPECT_TRUE(v.problems.empty());
}

}  // namespace
