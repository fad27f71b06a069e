#include <gtest/gtest.h>

#include "ExecCode.h"
#include "StreamDeviceFixture.h"

namespace {

using talvik_test::Words;

class Commands : public talvik_test::StreamDeviceFixture {
 protected:
  // The words of each write since the last call.
  std::vector<Words> takeWrites() {
    std::vector<Words> all = stream_->writtenWords();
    stream_->clearWrites();
    return all;
  }
};

TEST_F(Commands, EventsBecomeControlAndLineRecordsInOneWrite) {
  struct Case {
    int event;
    std::vector<Words> writes;
  } cases[] = {
      {EXEC_RING, {{0xCC00, 2, 5, 1, 2, 0xCC01, 2, 5, 1, 0x1105}}},
      {EXEC_INCOMING_ANSWERED, {{0xCC00, 2, 5, 1, 3, 0xCC01, 2, 5, 1, 0x3105}}},
      {EXEC_OUTGOING_STARTED, {{0xCC00, 2, 5, 1, 4, 0xCC01, 2, 5, 1, 0x2105}}},
      {EXEC_HOOK_ON, {{0xCC00, 2, 5, 1, 5, 0xCC01, 2, 5, 1, 0x0105}}},
      {EXEC_LINE_RESET, {{0xCC00, 2, 5, 1, 13}}},
      {EXEC_GROUP_END, {}},
      {EXEC_HOOK_OFF, {}},
  };
  for (const auto& c : cases) {
    device_->sendEventCommand(c.event, 2, 5);
    EXPECT_EQ(takeWrites(), c.writes) << c.event;
  }
  EXPECT_NE(mainLog().find("FATAL Error command type 1 2\r\n"), std::string::npos);
}

TEST_F(Commands, CharactersBecomeLineWords) {
  struct Case {
    int type;
    char ch;
    std::uint16_t word;  // 0: nothing sent
  } cases[] = {
      {EXEC_KEY_DIGIT, '0', 0x0305}, {EXEC_KEY_DIGIT, '9', 0x9305}, {EXEC_KEY_DIGIT, '#', 0xE705},
      {EXEC_KEY_DIGIT, 'A', 0x3705}, {EXEC_KEY_DIGIT, '*', 0xC705}, {EXEC_KEY_DIGIT, 'E', 0},
      {EXEC_KEY_DIGIT, '\0', 0},     {EXEC_OUTPUT_CHAR, 0x35, 0x3A50}, {EXEC_INPUT_CHAR, 0x35, 0x3950},
      {EXEC_RING, 'x', 0},
  };
  for (const auto& c : cases) {
    device_->sendCharCommand(c.type, static_cast<std::uint8_t>(c.ch), 2, 5);
    std::vector<Words> expected;
    if (c.word != 0) expected.push_back({0xCC01, 2, 5, 1, c.word});
    EXPECT_EQ(takeWrites(), expected) << c.type << " " << c.ch;
  }
  std::string main = mainLog();
  EXPECT_NE(main.find("line=5, Unsupported tone symbol [E]"), std::string::npos);
  EXPECT_NE(main.find("FATAL Error command type 2 6"), std::string::npos);
}

TEST_F(Commands, InputTextIsOneWriteAndALongOneIsSplitWithoutLoss) {
  const std::uint8_t caller[] = {'1', '2'};
  device_->sendDataCommand(EXEC_INPUT_TEXT, caller, 2, 2, 5);
  EXPECT_EQ(takeWrites(), (std::vector<Words>{{0xCC01, 2, 5, 1, 0x3910, 0xCC01, 2, 5, 1, 0x3920}}));

  std::vector<std::uint8_t> longText(2000, 0x41);
  device_->sendDataCommand(EXEC_INPUT_TEXT, longText.data(), 2000, 2, 5);
  std::vector<Words> writes = takeWrites();
  ASSERT_EQ(writes.size(), 2u);
  std::size_t records = 0;
  for (const Words& w : writes) {
    ASSERT_EQ(w.size() % 5, 0u);
    for (std::size_t i = 0; i < w.size(); i += 5) {
      EXPECT_EQ(Words(w.begin() + i, w.begin() + i + 5), (Words{0xCC01, 2, 5, 1, 0x4910}));
      ++records;
    }
  }
  EXPECT_EQ(records, 2000u);
  device_->sendDataCommand(EXEC_RING, caller, 2, 2, 5);
  EXPECT_NE(mainLog().find("FATAL Error command type 3 6"), std::string::npos);
}

TEST_F(Commands, RawRecordsAndTheirLogLines) {
  const Words records = {0xCC00, 1, 2, 1, 7, 0xCC01, 1, 2, 2, 8, 9};
  EXPECT_EQ(device_->appendRaw(records.data(), 22), 11);
  device_->sendCommands();
  EXPECT_EQ(takeWrites(), std::vector<Words>{records});
  std::string driver = dir_->readLogs("Driver");
  EXPECT_NE(driver.find(" to 0xCC00 0x0001 0x0002 0x0001 0x0007 \r\n"), std::string::npos) << driver;
  EXPECT_NE(driver.find(" to 0xCC01 0x0001 0x0002 0x0002 0x0008 0x0009 \r\n"), std::string::npos) << driver;
  EXPECT_NE(mainLog().find("DriverQSDevice::sendCommands() OK 0xCC00 0x0001"), std::string::npos);

  const Words bogus = {0xCC00, 1, 2, 500, 7};
  device_->appendRaw(bogus.data(), 10);
  stream_->failWrites(ERROR_GEN_FAILURE);
  device_->sendCommands();
  EXPECT_NE(dir_->readLogs("Driver").find(" to 0xCC00 0x0001 0x0002 0x01F4 0x0007 \r\n"), std::string::npos);
  EXPECT_NE(mainLog().find("DriverQSDevice::sendCommands() ( ERROR=31) 0xCC00"), std::string::npos);

  std::vector<std::uint8_t> huge(CommandBuffer::kWords * 2 + 2, 0);
  EXPECT_EQ(device_->appendRaw(huge.data(), static_cast<int>(huge.size())), 0);
  EXPECT_NE(mainLog().find("does not fit the command buffer, dropped"), std::string::npos);
}

}  // namespace
