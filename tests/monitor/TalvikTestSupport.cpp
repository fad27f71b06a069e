/*
 * Builds the fixture's log folder and library objects before each test and releases them in the
 * reverse order afterwards, so that the folder outlives everything built after it.
 */
#include "TalvikTestSupport.h"

namespace talvik_test {

void LibraryFixture::SetUp() {
  dir_ = std::make_unique<TempLogDir>();
  if (!config_.empty()) dir_->writeFile("Config.ini", config_);
  settings_ = std::make_unique<IniSettings>();
  settings_->startReloading();
  logger_ = std::make_unique<LogerISDNM>();
  dectTable_ = std::make_unique<DectHandsetTable>();
  seances_ = std::make_unique<LogFileSeance>();
}

void LibraryFixture::TearDown() {
  seances_.reset();
  dectTable_.reset();
  logger_.reset();
  settings_.reset();
  dir_.reset();
}

}  // namespace talvik_test
