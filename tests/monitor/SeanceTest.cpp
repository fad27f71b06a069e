// Seance records: collected by the channel chain, numbered and written by the seance table.
#include <gtest/gtest.h>

#include "DecoderHarness.h"
#include "ExecCode.h"
#include "ExecSeance.h"
#include "LineChannel.h"

namespace talvik_test {
namespace {

class Seances : public HarnessFixture {
 protected:
  // A channel chain without a board behind it, driven through its state machine.
  struct Channel {
    // The state machine gets a bare pointer to the chain, which this struct owns, so the two must
    // stay together. Tests put events in at sm, and they reach the chain from there.
    ExecSM sm;
    std::unique_ptr<ExecComposition> chain = createChannelChain(nullptr, 2, 5);
    Channel() { sm.setTarget(chain.get()); }
  };
  std::string table() const { return dir_->readLogs(LogFileSeance::kName); }
};

TEST_F(Seances, AFinishedCallIsItsBlockInTheMainLogAndItsRowInTheTable) {
  // The ring before the hook off makes the call incoming, and the digits keyed during it become
  // the output number. The fixed clock gives all three times the same stamp.
  Channel channel;
  channel.sm.onEvent(EXEC_RING);
  channel.sm.onEvent(EXEC_HOOK_OFF);
  for (char digit : std::string("123")) channel.sm.onChar(EXEC_KEY_DIGIT, digit);
  channel.sm.onEvent(EXEC_HOOK_ON);

  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord record = seances_->last();
  EXPECT_EQ(record.kind, SEANCE_INCOMING);
  EXPECT_EQ(record.ringTime, FixedClock::kStamp);
  EXPECT_EQ(record.hookOffTime, FixedClock::kStamp);
  EXPECT_EQ(record.hookOnTime, FixedClock::kStamp);
  EXPECT_EQ(record.outputNumber, "123");
  EXPECT_EQ(record.inputNumber, "");

  const std::string stamp = FixedClock::kStamp;
  const std::string rule(59, '-');
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            stamp + " ",
                            rule,
                            "* Seance # 0001                                           *",
                            rule,
                            " Ring time     : " + stamp,
                            " HookOff time  : " + stamp,
                            " HookOn time   : " + stamp,
                            " Output number : [123]",
                            " Input number  : []",
                            rule,
                        }));
  // The widths add up to 176: 8 for the number, twice 42, three times 26 and 6 plus signs. The row
  // below sets a number to the right within 40 characters, so "123" follows 37 spaces.
  const std::string head =
      "--------+" + std::string(42, '-') + "+" + std::string(42, '-') + "+" + std::string(26, '-') + "+" +
      std::string(26, '-') + "+" + std::string(26, '-') + "+";
  const std::string titles = "  #     |Input" + std::string(37, ' ') + "|Output" + std::string(36, ' ') + "|Ring time" +
                             std::string(17, ' ') + "|HookOff time" + std::string(14, ' ') + "|HookOn time" +
                             std::string(15, ' ') + "|";
  ASSERT_EQ(head.size(), 176u);
  ASSERT_EQ(titles.size(), 176u);
  const std::string row = "0000001 | " + std::string(40, ' ') + " | " + std::string(37, ' ') + "123 | " + " " + stamp +
                          " | " + " " + stamp + " | " + " " + stamp + " |\r\n";
  EXPECT_EQ(table(), head + "\r\n" + titles + "\r\n" + head + "\r\n" + row);
}

TEST_F(Seances, LongNumbersAreCutInTheRowOnly) {
  Channel channel;
  // These 45 characters exceed the 40 of a cell, so the row keeps 37 and adds three dots. The call
  // is never answered and still gets its row.
  const std::string caller = "123456789012345678901234567890123456789012345";
  channel.sm.onEvent(EXEC_RING);
  channel.sm.onData(EXEC_INPUT_TEXT, reinterpret_cast<const std::uint8_t*>(caller.data()), 45);
  channel.sm.onEvent(EXEC_HOOK_ON);
  EXPECT_NE(table().find("0000001 | " + caller.substr(0, 37) + "... | "), std::string::npos) << table();
  bool whole = false;
  for (const std::string& line : logLines()) whole = whole || line == " Input number  : [" + caller + "]";
  EXPECT_TRUE(whole);
}

TEST_F(Seances, ChannelsShareOneNumbering) {
  Channel first, second;
  // Numbers are given as calls end: the second channel starts later but ends first and takes 1.
  // The first then takes 2, which is why the last record is the outgoing one.
  first.sm.onEvent(EXEC_HOOK_OFF);
  second.sm.onEvent(EXEC_RING);
  second.sm.onEvent(EXEC_HOOK_ON);
  first.sm.onEvent(EXEC_HOOK_ON);
  EXPECT_EQ(seances_->count(), 2);
  EXPECT_EQ(seances_->last().kind, SEANCE_OUTGOING);
  EXPECT_NE(table().find("0000001 | "), std::string::npos);
  EXPECT_NE(table().find("0000002 | "), std::string::npos);
}

// Caller text comes from the wire: it must not end a row or forge one.
TEST_F(Seances, ControlBytesOfCallerTextCannotForgeRows) {
  Channel channel;
  // The length is given because the text has a zero byte inside, where a plain literal would end:
  // 2 + 2 + 7 + 3 + 3 characters make 17.
  const std::string forged = std::string("12\r\n0000099 | x\0y", 17);
  channel.sm.onEvent(EXEC_RING);
  channel.sm.onData(EXEC_INPUT_TEXT, reinterpret_cast<const std::uint8_t*>(forged.data()),
                    static_cast<int>(forged.size()));
  channel.sm.onEvent(EXEC_HOOK_ON);
  EXPECT_EQ(seances_->last().inputNumber, forged);
  std::string rows = table();
  EXPECT_EQ(rows.find("\r\n0000099"), std::string::npos);
  EXPECT_NE(rows.find("12??0000099 | x?y | "), std::string::npos) << rows;
  bool blockLine = false;
  for (const std::string& line : logLines()) blockLine = blockLine || line == " Input number  : [12??0000099 | x?y]";
  EXPECT_TRUE(blockLine);
}

TEST_F(Seances, CodesOutsideTheirSlotAreLoggedAndChangeNothing) {
  // The seance is called directly, without a state machine in front, with codes and a length that
  // do not fit the entry point used. Three of the five calls write "Error" without a line end, so
  // the log has them joined in one line.
  ExecSeance seance;
  seance.onEvent(EXEC_KEY_DIGIT);
  seance.onChar(EXEC_HOOK_ON, '1');
  const std::uint8_t byte = '9';
  seance.onData(EXEC_OUTPUT_CHAR, &byte, 1);
  seance.onData(EXEC_INPUT_TEXT, &byte, -1);
  seance.onEvent(EXEC_GROUP_END);
  EXPECT_TRUE(seance.record().empty());
  EXPECT_EQ(seances_->count(), 0);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"ErrorErrorError"}));
}

TEST_F(Seances, AResetWhileRingingIsWrittenWithItsRingTimeOnly) {
  Channel channel;
  channel.sm.onEvent(EXEC_RING);
  // A reset ends the seance just as a hook on does, but with a kind of its own; no hook off came
  // before it, so that time stays empty.
  channel.sm.onEvent(EXEC_LINE_RESET);
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord record = seances_->last();
  EXPECT_EQ(record.kind, SEANCE_RESET);
  EXPECT_EQ(record.ringTime, FixedClock::kStamp);
  EXPECT_TRUE(record.hookOffTime.empty());
}

}  // namespace
}  // namespace talvik_test
