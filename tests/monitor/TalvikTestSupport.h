// The library's process-wide objects for tests that build their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IniSettings.h"
#include "LogDirSupport.h"
#include "LogFileSeance.h"
#include "LogerISDNM.h"
#include "protocols/DectHandsetTable.h"

namespace talvik_test {

// A log folder with Config.ini, the settings object, the main logger, the DECT handset table and
// the seance table, as the library has them.
class LibraryFixture : public ::testing::Test {
 protected:
  explicit LibraryFixture(std::string config = "ISDNM_LOG=ON\r\n") : config_(std::move(config)) {}
  void SetUp() override;
  void TearDown() override;
  std::string mainLog() const { return dir_->readLogs(LogerISDNM::kName); }

  std::string config_;
  std::unique_ptr<TempLogDir> dir_;
  std::unique_ptr<IniSettings> settings_;
  std::unique_ptr<LogerISDNM> logger_;
  std::unique_ptr<DectHandsetTable> dectTable_;
  std::unique_ptr<LogFileSeance> seances_;
};

}  // namespace talvik_test
