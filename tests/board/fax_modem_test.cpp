// The voice resource's fax modem on its own: the transmit credit it grants and what runs
// ahead of it, the end it reports once the stop has drained, and commands it cannot take.
#include <gtest/gtest.h>

#include <vector>

#include "qboard/fax_modem.h"

namespace {

using qboard::FaxModem;

// A fax command's words: opcode word, channel word, length, message word, data words.
std::vector<uint32_t> Command(uint32_t code, std::vector<uint32_t> data, uint32_t bytes) {
  std::vector<uint32_t> words{0xC2000000, qboard::kFaxCommandChannel << 16, bytes + 4, code << 16 | (bytes + 4)};
  words.insert(words.end(), data.begin(), data.end());
  return words;
}

TEST(FaxModem, TransmitGrantsItsBufferCountsOverrunsAndEndsOnceTheStopDrains) {
  FaxModem modem;
  modem.StartTransmit(5);
  std::vector<qboard::FaxReceipt> out = modem.Tick();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, qboard::kFaxCreditReceiptType);
  EXPECT_EQ(out[0].words, std::vector<uint32_t>{qboard::kFaxBufferBytes});
  ASSERT_TRUE(modem.TakeCommand(Command(qboard::kFaxMsgStart, {0x04030201}, 4)));
  ASSERT_TRUE(modem.TakeCommand(Command(qboard::kFaxMsgData, std::vector<uint32_t>(150, 0x11111111), 600)));
  EXPECT_EQ(modem.Overrun(), 8u + 604u - qboard::kFaxBufferBytes);
  EXPECT_TRUE(modem.Tick().empty()) << "a full buffer grants nothing";
  ASSERT_TRUE(modem.TakeCommand(Command(qboard::kFaxMsgStop, {0}, 4)));
  out.clear();
  int ticks = 0;
  for (; ticks < 100 && out.empty(); ++ticks) out = modem.Tick();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].words, (std::vector<uint32_t>{qboard::kFaxMsgDisconnect << 16 | 8, 5}));
  EXPECT_GT(ticks, 20) << "the end waits for the buffer to drain";
  EXPECT_TRUE(modem.Ended());
  EXPECT_TRUE(modem.Tick().empty());
  ASSERT_EQ(modem.SentPages().size(), 1u);
  EXPECT_EQ(modem.SentPages()[0].data, std::vector<uint8_t>(600, 0x11));
}

TEST(FaxModem, CommandsItCannotTakeAreCountedAndChangeNoPage) {
  FaxModem modem;
  modem.StartTransmit(0);
  const std::vector<uint32_t> bad[] = {
      Command(qboard::kFaxMsgData, {1}, 4),                   // data before any page start
      Command(qboard::kFaxMsgStart, {}, 4),                   // fewer words than its length
      {0xC2000000, qboard::kFaxCommandChannel << 16, 8},      // no message word
      Command(9, {0}, 4),                                     // an unknown message
  };
  for (const std::vector<uint32_t>& words : bad) EXPECT_FALSE(modem.TakeCommand(words));
  EXPECT_EQ(modem.BadCommands(), 4u);
  EXPECT_TRUE(modem.SentPages().empty());
  FaxModem idle;
  EXPECT_FALSE(idle.TakeCommand(Command(qboard::kFaxMsgStart, {0}, 4))) << "not transmitting";
}

}  // namespace
