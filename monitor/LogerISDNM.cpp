#include "LogerISDNM.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "OutputBatch.h"

namespace {

// Guards the main-logger pointer against the logger's destruction while other threads write.
std::shared_mutex gMainLock;
LogerISDNM* gMain = nullptr;

// When the calling thread's batched standard output was last flushed.
thread_local std::chrono::steady_clock::time_point tLastFlush;

}  // namespace

LogerISDNM::LogerISDNM() : LogFileWriter(kName, true) {
  std::unique_lock<std::shared_mutex> hold(gMainLock);
  if (gMain == nullptr) {
    gMain = this;
    registered_ = true;
  }
}

LogerISDNM::~LogerISDNM() {
  std::unique_lock<std::shared_mutex> hold(gMainLock);
  if (registered_) gMain = nullptr;
}

bool LogerISDNM::write(std::string_view line) {
  writeStdout(line);
  return writeFile(line);
}

bool LogerISDNM::writeFile(std::string_view line) {
  Hold hold(lock_);
  return LogFileWriter::write(line);
}

void LogerISDNM::reportOpenFailure(const std::string& line) { writeStdout(line); }

void writeStdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  if (!inOutputBatch()) {
    std::fflush(stdout);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (now - tLastFlush < kOutputFlushBound) return;
  std::fflush(stdout);
  tLastFlush = now;
}

void writeLog(std::string_view line) {
  std::shared_lock<std::shared_mutex> hold(gMainLock);
  if (gMain != nullptr)
    gMain->write(line);
  else
    writeStdout(line);
}

void writeLogFile(std::string_view line) {
  std::shared_lock<std::shared_mutex> hold(gMainLock);
  if (gMain != nullptr) gMain->writeFile(line);
}
