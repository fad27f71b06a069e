// Whole-stack tests of the monitoring library: the machine (kernel, QuillMX driver module,
// simulated boards) started for each test, the QuillNX opened by this program, and the library's
// driver adapter on the ISDN stream device with the driver's log device.
#pragma once

#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <quill/device_names.h>

#include "DriverQSDevice.h"
#include "StreamDeviceFile.h"
#include "TalvikTestSupport.h"
#include "board_driver.h"
#include "quillhost/testhost.h"

namespace system_test {

class MonitorStack : public talvik_test::LibraryFixture {
 protected:
  static constexpr size_t kNxBoard = 1;  // the QuillNX, with ISDNM lines

  void SetUp() override {
    LibraryFixture::SetUp();
    std::string error;
    ASSERT_TRUE(host_.Start({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}, &error))
        << error;
  }
  void TearDown() override {
    monitoring_.reset();
    driver_.reset();
    quillhost::ShutdownReport report = host_.Stop();
    EXPECT_TRUE(report.clean()) << report.violations << " verifier report(s)";
    LibraryFixture::TearDown();
  }
  qboard::Board& NxBoard() { return host_.host().boards()->GetBoard(kNxBoard); }

  // The QuillNX opened by this program and kept open, its interrupt started.
  void openIsdnmBoard(TOpenBoardResult* opened = nullptr) {
    driver_ = std::make_unique<Driver>();
    TOpenBoardResult result{};
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(NxBoard().Placement().portBase),
                            ReadImage(ImageNameFor(NxBoard().Desc().model)), &result),
              STATUS_SUCCESS)
        << driver_->Debug().dwLoadTrace;
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
    if (opened != nullptr) *opened = result;
  }
  static std::unique_ptr<DriverQSDevice> openMonitoring() {
    DeviceEndpoints endpoints;
    endpoints.driverLogDevice = QUILLMX_MONITOR_WIN32_NAME;
    return std::make_unique<DriverQSDevice>(std::make_unique<StreamDeviceFile>(QM_ISDN_STREAM_WIN32_NAME), endpoints);
  }
  void startMonitoring() {
    monitoring_ = openMonitoring();
    ASSERT_EQ(monitoring_->initialisationResult(), 0u);
  }

  quillhost::TestHost host_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<DriverQSDevice> monitoring_;
};

}  // namespace system_test
