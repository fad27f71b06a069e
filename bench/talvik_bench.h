// What the monitoring library's benchmarks share: the library's process-wide objects (settings,
// main log, DECT handsets, seance table) in a log folder of their own, with standard output
// (every main-log line is echoed there) sent to /dev/null while they live; and a driver adapter
// whose commands go nowhere. A benchmark makes its library inside its run, so that the report
// Google Benchmark writes after the run reaches the terminal.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "DriverQS.h"
#include "IniSettings.h"
#include "LogFileSeance.h"
#include "LogPath.h"
#include "LogerISDNM.h"
#include "protocols/DectHandsetTable.h"

namespace talvik_bench {

class SilentDriver final : public DriverQS {
 public:
  ~SilentDriver() override { releaseBoards(); }
  void sendCommands() override {
    Hold hold(commandLock());
    commands_.clear();
  }
};

class Library {
 public:
  Library(const char* name, bool logging) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    setenv(kLogDirVariable, folder_.c_str(), 1);
    std::ofstream(folder_ / IniSettings::kFileName, std::ios::binary)
        << (logging ? "ISDNM_LOG=ON\r\n" : "ISDNM_LOG=OFF\r\n");
    settings_ = std::make_unique<IniSettings>();
    logger_ = std::make_unique<LogerISDNM>();
    dect_ = std::make_unique<DectHandsetTable>();
    seances_ = std::make_unique<LogFileSeance>();
    std::fflush(stdout);
    savedStdout_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~Library() {
    std::fflush(stdout);
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
    seances_.reset();
    dect_.reset();
    logger_.reset();
    settings_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  int savedStdout_ = -1;
  std::unique_ptr<IniSettings> settings_;
  std::unique_ptr<LogerISDNM> logger_;
  std::unique_ptr<DectHandsetTable> dect_;
  std::unique_ptr<LogFileSeance> seances_;
};

}  // namespace talvik_bench
