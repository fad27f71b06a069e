// The library's driver adapter on a fake stream device, started for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DriverQSDevice.h"
#include "FakeStreamDevice.h"
#include "TalvikTestSupport.h"

namespace talvik_test {

class StreamDeviceFixture : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    stream_ = std::make_shared<FakeStream>();
    device_ = std::make_unique<DriverQSDevice>(stream_->makeDevice());
    ASSERT_EQ(device_->initialisationResult(), 0u);
  }
  void TearDown() override {
    device_.reset();
    LibraryFixture::TearDown();
  }

  std::shared_ptr<FakeStream> stream_;
  std::unique_ptr<DriverQSDevice> device_;
};

}  // namespace talvik_test
