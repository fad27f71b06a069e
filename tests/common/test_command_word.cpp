/*
 * Packs an opcode, a parameter and a line number into one 32-bit word and takes them apart again.
 * The opcode sits in the top byte, the parameter in the next and the line in the low half. Both
 * tests run over the same table of cases.
 */
#include <gtest/gtest.h>

#include <quill/command_word.h>

namespace {

struct TCommandCase {
  ULONG dwOpcode;
  ULONG dwParam;
  ULONG dwLine;
  TLineCommand dwWord;  // the encoded word; fields outside their width are cut off
};

// In the row with 0x1D1, 0x102 and 0x10005 each field is one bit too wide, and the extra bits must
// not reach the neighbouring field.
constexpr TCommandCase kCases[] = {
    {0xD1, 0x02, 0x0005, 0xD1020005},
    {0x95, 0x01, 0x00FF, 0x950100FF},
    {0xCA, 0x00, 0x0003, 0xCA000003},
    {0xFF, 0xFF, 0xFFFF, 0xFFFFFFFF},
    {0x00, 0x00, 0x0000, 0x00000000},
    {0x1D1, 0x102, 0x10005, 0xD1020005},
    {0xD5, 0xFF, 0x0100, 0xD5FF0100},
};

TEST(CommandWord, EncodesAndDecodesEachField) {
  for (const TCommandCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwWord);
    const TLineCommand dwWord = LINE_COMMAND(c.dwOpcode, c.dwParam, c.dwLine);
    EXPECT_EQ(dwWord, c.dwWord);
    EXPECT_EQ(LINE_COMMAND_OPCODE(dwWord), c.dwOpcode & 0xFFu);
    EXPECT_EQ(LINE_COMMAND_PARAM(dwWord), c.dwParam & 0xFFu);
    EXPECT_EQ(LINE_COMMAND_LINE(dwWord), c.dwLine & 0xFFFFu);
  }
}

TEST(CommandWord, LineReplacementKeepsOpcodeAndParameter) {
  for (const TCommandCase& c : kCases) {
    const TLineCommand dwWord = LINE_COMMAND_WITH_LINE(c.dwWord, 0x1234);
    EXPECT_EQ(LINE_COMMAND_OPCODE(dwWord), LINE_COMMAND_OPCODE(c.dwWord));
    EXPECT_EQ(LINE_COMMAND_PARAM(dwWord), LINE_COMMAND_PARAM(c.dwWord));
    EXPECT_EQ(LINE_COMMAND_LINE(dwWord), 0x1234u);
  }
  EXPECT_EQ(LINE_COMMAND_WITH_LINE(0xC8000003u, 0x12345u), 0xC8002345u);
}

}  // namespace
