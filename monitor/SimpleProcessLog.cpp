#include "SimpleProcessLog.h"

#include "CPipes/Exception.h"
#include "DriverQuillSEmulation.h"
#include "LogReplay.h"
#include "LogerISDNM.h"

namespace {

constexpr int kPipeMode = 1;

}  // namespace

void SimpleProcessLog::setFile(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  path_ = path != nullptr ? path : "";
}

void SimpleProcessLog::setMode(int mode) {
  std::lock_guard<std::mutex> hold(lock_);
  mode_ = mode;
}

std::string SimpleProcessLog::path() {
  std::lock_guard<std::mutex> hold(lock_);
  return path_;
}

int SimpleProcessLog::mode() {
  std::lock_guard<std::mutex> hold(lock_);
  return mode_;
}

void SimpleProcessLog::process() {
  try {
    DriverQuillSEmulation emulation(mode() == kPipeMode);
    replayDriverLog(path(), emulation);
  } catch (const Exception& e) {
    writeStdout("ERROR emulation failed: " + e.text() + "\r\n");
  } catch (...) {
    writeStdout("ERROR emulation failed: unknown error\r\n");
  }
}
