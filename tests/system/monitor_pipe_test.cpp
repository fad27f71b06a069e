// The monitoring library's side parts against the machine: line commands from another process
// through the commands pipe to the QuillMX driver's stream device, and the driver's own log
// through its monitor device into "DriverLog".
#include "../quillhost/spawn.h"
#include "monitor_stack.h"

namespace {

using talvik_test::countOf;
using talvik_test::waitUntil;

using MonitorSideParts = system_test::MonitorStack;

// Each good message becomes one write of the stream device, which the driver checks record by
// record; with no board opened by a program it refuses them, and the library logs the refusal.
// A bad message between them never reaches the driver, and the pipe goes on serving.
TEST_F(MonitorSideParts, CommandsFromAnotherProcessReachTheDriversStreamDevice) {
  startMonitoring();
  ASSERT_TRUE(monitoring_->commandsPipe().serving());
  qhtest::Child client = qhtest::Spawn({TALVIK_PIPE_HELPER, "send", kCommandsPipeName, "CC00,0002,0005,0001,0002",
                                        "EC00,0002,0008,0000", "CC01,0002,0005,0001,5305"});
  EXPECT_EQ(qhtest::ReadAll(client), "sent 10\nsent 8\nsent 10\n");
  EXPECT_EQ(qhtest::Wait(client), 0);
  ASSERT_TRUE(waitUntil([&] { return countOf(mainLog(), "DriverQSDevice::sendCommands() ") == 2; })) << mainLog();
  std::string main = mainLog();
  EXPECT_NE(main.find(") 0xCC00 0x0002 0x0005 0x0001 0x0002 \r\n"), std::string::npos) << main;
  EXPECT_NE(main.find(") 0xCC01 0x0002 0x0005 0x0001 0x5305 \r\n"), std::string::npos) << main;
  EXPECT_EQ(countOf(main, "DriverQSDevice::sendCommands() ( ERROR="), 2u) << main;
  EXPECT_NE(main.find("CommandsPipe> Message of 8 bytes refused: record 1 has the tag 0xEC00"), std::string::npos);
  EXPECT_EQ(main.find("0xEC00 0x0002 0x0008"), std::string::npos);
  EXPECT_TRUE(monitoring_->exchange().readerRunning());
}

// With a board with ISDNM lines open, each good message from the other process is accepted by
// the driver, which copies its control records to the monitor log ("DriverLog" lines, after the
// DPC's next service of the reader). A malformed and an oversized message between them are
// refused and never reach the driver; the pipe goes on serving the same client.
TEST_F(MonitorSideParts, CommandsFromAnotherProcessReachTheDriverAsCommandRecords) {
  TOpenBoardResult opened{};
  ASSERT_NO_FATAL_FAILURE(openIsdnmBoard(&opened));
  ASSERT_EQ(opened.dwBoardHandle, 0u);  // the library registers it as handle 0 from the stream's board record
  startMonitoring();
  ASSERT_TRUE(monitoring_->commandsPipe().serving());
  ASSERT_TRUE(waitUntil([&] {
    return mainLog().find("sendCommands() OK 0xCC00 0x0000 0x0000 0x0001 0x0001 \r\n") != std::string::npos;
  })) << mainLog();
  qhtest::Child client =
      qhtest::Spawn({TALVIK_PIPE_HELPER, "send", kCommandsPipeName, "CC00,0000,0005,0001,0002", "EC00,0000,0008,0000",
                     "bytes:1500", "CC01,0000,0005,0001,5305", "CC00,0000,0006,0001,0003"});
  EXPECT_EQ(qhtest::ReadAll(client), "sent 10\nsent 8\nsent 1500\nsent 10\nsent 10\n");
  EXPECT_EQ(qhtest::Wait(client), 0);
  ASSERT_TRUE(waitUntil([&] {
    return mainLog().find("sendCommands() OK 0xCC00 0x0000 0x0006 0x0001 0x0003 \r\n") != std::string::npos;
  })) << mainLog();
  std::string main = mainLog();
  EXPECT_NE(main.find("sendCommands() OK 0xCC00 0x0000 0x0005 0x0001 0x0002 \r\n"), std::string::npos) << main;
  EXPECT_NE(main.find("sendCommands() OK 0xCC01 0x0000 0x0005 0x0001 0x5305 \r\n"), std::string::npos) << main;
  EXPECT_EQ(main.find("( ERROR="), std::string::npos) << main;
  EXPECT_NE(main.find("CommandsPipe> Message of 8 bytes refused: record 1 has the tag 0xEC00"), std::string::npos);
  EXPECT_NE(main.find("CommandsPipe> Message of 1500 bytes refused: longer than 1024 bytes"), std::string::npos)
      << main;
  EXPECT_EQ(main.find("0x4141"), std::string::npos) << "no part of the oversized message was forwarded";
  system_test::RunTicks(host_, 100);
  ASSERT_TRUE(waitUntil([&] {
    return dir_->readLogs("DriverLog").find(" 0 0  6 CMD 0xCC00 0x0000 0x0006 0x0001 0x0003 ") != std::string::npos;
  })) << dir_->readLogs("DriverLog");
  const std::string driverLog = dir_->readLogs("DriverLog");
  EXPECT_NE(driverLog.find(" 0 0  5 CMD 0xCC00 0x0000 0x0005 0x0001 0x0002 "), std::string::npos) << driverLog;
  EXPECT_EQ(driverLog.find("0xEC00 0x0000 0x0008"), std::string::npos) << driverLog;
  EXPECT_EQ(driverLog.find("0xCC01"), std::string::npos) << driverLog;
  // The next client is served too.
  qhtest::Child next = qhtest::Spawn({TALVIK_PIPE_HELPER, "send", kCommandsPipeName, "CC00,0000,0007,0001,0005"});
  EXPECT_EQ(qhtest::ReadAll(next), "sent 10\n");
  EXPECT_EQ(qhtest::Wait(next), 0);
  EXPECT_TRUE(waitUntil([&] {
    return mainLog().find("sendCommands() OK 0xCC00 0x0000 0x0007 0x0001 0x0005 \r\n") != std::string::npos;
  })) << mainLog();
}

// Opening the monitor device makes the driver log its inventory as text records.
TEST_F(MonitorSideParts, TheDriversLogBecomesDriverLogLines) {
  startMonitoring();
  ASSERT_TRUE(monitoring_->driverLogReader().running());
  ASSERT_TRUE(waitUntil([&] { return dir_->readLogs("DriverLog").find("INFO> Installed device count= ") !=
                                     std::string::npos; }))
      << mainLog();
  std::string lines = dir_->readLogs("DriverLog");
  EXPECT_NE(lines.find("  0 0  0 TXT INFO> Installed device count= 2\r\n"), std::string::npos) << lines;
  EXPECT_EQ(mainLog().find("Incorrect message"), std::string::npos);
  monitoring_.reset();  // the pending read is cancelled and the device closed
  EXPECT_EQ(mainLog().find("did not stop"), std::string::npos);
}

}  // namespace
