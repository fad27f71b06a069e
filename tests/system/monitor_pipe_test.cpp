// The monitoring library's side parts against the machine: line commands from another process
// through the commands pipe to the QuillMX driver's stream device, and the driver's own log
// through its monitor device into "DriverLog".
#include <windows.h>

#include <gtest/gtest.h>

#include <quill/device_names.h>

#include "../quillhost/spawn.h"
#include "DriverQSDevice.h"
#include "StreamDeviceFile.h"
#include "TalvikTestSupport.h"
#include "quillhost/testhost.h"

namespace {

using talvik_test::countOf;
using talvik_test::LibraryFixture;
using talvik_test::waitUntil;

class MonitorSideParts : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    std::string error;
    ASSERT_TRUE(host_.Start({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}, &error))
        << error;
  }
  void TearDown() override {
    monitoring_.reset();
    quillhost::ShutdownReport report = host_.Stop();
    EXPECT_TRUE(report.clean()) << report.violations << " verifier report(s)";
    LibraryFixture::TearDown();
  }
  void startMonitoring() {
    DeviceEndpoints endpoints;
    endpoints.driverLogDevice = QUILLMX_MONITOR_WIN32_NAME;
    monitoring_ = std::make_unique<DriverQSDevice>(std::make_unique<StreamDeviceFile>(QM_ISDN_STREAM_WIN32_NAME),
                                                   endpoints);
    ASSERT_EQ(monitoring_->initialisationResult(), 0u);
  }

  quillhost::TestHost host_;
  std::unique_ptr<DriverQSDevice> monitoring_;
};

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
