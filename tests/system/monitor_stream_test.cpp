// The monitoring library against the machine: its stream reader and its command side on the
// QuillMX driver's ISDN stream device, through the Win32 layer, the wire and the kernel.
#include "ExecCode.h"
#include "monitor_stack.h"

namespace {

using talvik_test::countOf;
using talvik_test::waitUntil;

class MonitorStream : public system_test::MonitorStack {};

// Line commands of a call go out as one stream write each and reach the driver, which checks
// them against its boards: with no board opened by a program it refuses them, and the library
// logs the refusal and goes on.
TEST_F(MonitorStream, LineCommandsReachTheDriversStreamDevice) {
  std::unique_ptr<DriverQSDevice> monitoring = openMonitoring();
  ASSERT_EQ(monitoring->initialisationResult(), 0u);
  EXPECT_TRUE(monitoring->exchange().readerRunning());
  monitoring->sendEventCommand(EXEC_RING, 2, 5);
  monitoring->sendCharCommand(EXEC_KEY_DIGIT, '5', 2, 5);
  std::string main = mainLog();
  EXPECT_EQ(countOf(main, "DriverQSDevice::sendCommands() ( ERROR="), 2u) << main;
  EXPECT_NE(main.find(") 0xCC00 0x0002 0x0005 0x0001 0x0002 0xCC01 0x0002 0x0005 0x0001 0x1105 "), std::string::npos)
      << main;
  EXPECT_NE(main.find(") 0xCC01 0x0002 0x0005 0x0001 0x5305 "), std::string::npos) << main;
  EXPECT_NE(dir_->readLogs("Driver").find(" to 0xCC01 0x0002 0x0005 0x0001 0x5305 \r\n"), std::string::npos);
  EXPECT_TRUE(monitoring->exchange().readerRunning());
  monitoring.reset();  // the pending read is cancelled and the device closed
}

// With a board with ISDNM lines open, the library registers it from the stream's board record
// and the line commands it writes are accepted. The driver copies the control records to its
// monitor log, which the library's driver-log reader writes to "DriverLog"; line-command
// records are only checked.
TEST_F(MonitorStream, LineCommandsForAnOpenBoardAreAcceptedAndTheControlsLogged) {
  TOpenBoardResult board{};
  ASSERT_NO_FATAL_FAILURE(openIsdnmBoard(&board));
  ASSERT_EQ(board.dwBoardHandle, 0u);
  ASSERT_GT(board.dwLineCount, 5u);
  std::unique_ptr<DriverQSDevice> monitoring = openMonitoring();
  ASSERT_EQ(monitoring->initialisationResult(), 0u);
  ASSERT_TRUE(waitUntil([&] {
    return mainLog().find("sendCommands() OK 0xCC00 0x0000 0x0000 0x0001 0x0001 \r\n") != std::string::npos;
  })) << mainLog();
  monitoring->sendEventCommand(EXEC_RING, 0, 5);
  monitoring->sendCharCommand(EXEC_KEY_DIGIT, '5', 0, 5);
  const std::string main = mainLog();
  EXPECT_EQ(main.find("( ERROR="), std::string::npos) << main;
  EXPECT_NE(main.find("sendCommands() OK 0xCC00 0x0000 0x0005 0x0001 0x0002 0xCC01 0x0000 0x0005 0x0001 0x1105 "),
            std::string::npos)
      << main;
  EXPECT_NE(main.find("sendCommands() OK 0xCC01 0x0000 0x0005 0x0001 0x5305 "), std::string::npos) << main;
  system_test::RunTicks(host_, 100);
  ASSERT_TRUE(waitUntil([&] {
    return dir_->readLogs("DriverLog").find(" 0 0  5 CMD 0xCC00 0x0000 0x0005 0x0001 0x0002 ") != std::string::npos;
  })) << dir_->readLogs("DriverLog");
  const std::string driverLog = dir_->readLogs("DriverLog");
  EXPECT_NE(driverLog.find(" CMD 0xCC00 0x0000 0x0000 0x0001 0x0001 "), std::string::npos) << driverLog;
  EXPECT_EQ(driverLog.find("0xCC01"), std::string::npos) << driverLog;
  EXPECT_TRUE(monitoring->exchange().readerRunning());
}

// The stream device takes one reader: a second monitoring object is refused by the driver.
TEST_F(MonitorStream, TheStreamDeviceTakesOneReader) {
  std::unique_ptr<DriverQSDevice> first = openMonitoring();
  ASSERT_EQ(first->initialisationResult(), 0u);
  std::unique_ptr<DriverQSDevice> second = openMonitoring();
  EXPECT_NE(second->initialisationResult(), 0u);
  second.reset();
  first.reset();
  std::unique_ptr<DriverQSDevice> again = openMonitoring();
  EXPECT_EQ(again->initialisationResult(), 0u);
}

}  // namespace
