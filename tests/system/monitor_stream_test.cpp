// The monitoring library against the machine: its stream reader and its command side on the
// QuillMX driver's ISDN stream device, through the Win32 layer, the wire and the kernel.
#include <windows.h>

#include <gtest/gtest.h>

#include <quill/device_names.h>

#include "DriverQSDevice.h"
#include "ExecCode.h"
#include "StreamDeviceFile.h"
#include "TalvikTestSupport.h"
#include "quillhost/testhost.h"

namespace {

using talvik_test::countOf;
using talvik_test::LibraryFixture;
using talvik_test::waitUntil;

class MonitorStream : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    std::string error;
    ASSERT_TRUE(host_.Start({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}, &error))
        << error;
  }
  void TearDown() override {
    quillhost::ShutdownReport report = host_.Stop();
    EXPECT_TRUE(report.clean()) << report.violations << " verifier report(s)";
    LibraryFixture::TearDown();
  }
  std::unique_ptr<DriverQSDevice> openMonitoring() {
    return std::make_unique<DriverQSDevice>(std::make_unique<StreamDeviceFile>(QM_ISDN_STREAM_WIN32_NAME));
  }

  quillhost::TestHost host_;
};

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
