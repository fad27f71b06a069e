/*
 * Keeps three settings in step with a text file: read() throttles, readFile() loads and parses,
 * and apply() stores what was found. The two switches are atomics that can be read without a lock,
 * while the token list is guarded by lock_. The throttle state and the last reported problems
 * change only inside read(), under readLock_. A read that fails leaves the present values in
 * force.
 */
#include "IniSettings.h"

#include "ConfigText.h"
#include "LogPath.h"
#include "LogerISDNM.h"

namespace {

std::atomic<IniSettings*> gSettings{nullptr};

}  // namespace

IniSettings::IniSettings(Timing timing) : timing_(timing) {
  IniSettings* none = nullptr;
  // The exchange succeeds only while no object is registered, so a second object reads the file
  // for itself without replacing the first. registered_ tells the destructor whether the pointer
  // is its own to clear.
  registered_ = gSettings.compare_exchange_strong(none, this);
  read();
}

void IniSettings::startReloading() {
  Hold hold(startLock_);
  if (!reloadThread_.held()) reloadThread_.start(&IniSettings::reloadLoop, this);
}

IniSettings::~IniSettings() {
  {
    // The thread works on this object's members, so it is stopped before anything else is torn
    // down.
    Hold hold(startLock_);
    reloadThread_.stop();
  }
  {
    Hold hold(lock_);
    aonSkip_.clear();
  }
  if (registered_) gSettings.store(nullptr);
}

DWORD WINAPI IniSettings::reloadLoop(void* self) {
  auto* settings = static_cast<IniSettings*>(self);
  for (;;) {
    settings->read();
    // A timeout is the normal tick and leads to another look; any other result ends the loop.
    if (settings->reloadThread_.wait(settings->timing_.tickMs) != WAIT_TIMEOUT) break;
  }
  settings->reloadThread_.signalFinished();
  return 0;
}

bool IniSettings::dueForRead() {
  auto now = std::chrono::steady_clock::now();
  // readOnce_ lets the very first read through. With the default 10000 ms, a look 9 seconds after
  // the last read is refused and one at 10 seconds reads. The time is noted before the file is
  // opened, so a failed read is throttled too.
  if (readOnce_ && now - lastRead_ < timing_.minInterval) return false;
  lastRead_ = now;
  readOnce_ = true;
  return true;
}

void IniSettings::read() {
  Hold hold(readLock_);
  if (!dueForRead()) return;
  try {
    readFile();
  } catch (...) {
    report({"Config.ini: read failed, settings kept"});
  }
}

void IniSettings::readFile() {
  std::string path = makeLogPath(kFileName, true);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      writeDefaults();
      return;
    }
    report({formatText("Config.ini: cannot open '%s'. Error=%u, settings kept", path.c_str(),
                       static_cast<unsigned>(error))});
    return;
  }
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  bool tooLarge = false;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    // Checked before appending, so the text never exceeds the limit: sixteen full chunks of 4096
    // make exactly 65536 bytes and pass, one byte more is refused.
    if (text.size() + got > kMaxFileSize) {
      tooLarge = true;
      break;
    }
    text.append(chunk, got);
  }
  CloseHandle(file);
  if (tooLarge) {
    report({formatText("Config.ini: file larger than %u bytes, settings kept", static_cast<unsigned>(kMaxFileSize))});
    return;
  }
  ConfigValues values = parseConfigText(text);
  apply(values);
  report(values.problems);
}

void IniSettings::writeDefaults() {
  std::string path = makeLogPath(kFileName, true);
  // CREATE_NEW fails if the file has appeared since the failed open, so settings written by
  // someone else are not overwritten.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, kDefaultConfigText.data(), static_cast<DWORD>(kDefaultConfigText.size()), &written, nullptr);
  CloseHandle(file);
  logOn_ = false;
}

void IniSettings::parseLine(std::string_view line) {
  ConfigValues values;
  parseConfigLine(line, values);
  apply(values);
}

void IniSettings::apply(const ConfigValues& values) {
  // A setting that the text did not give is empty here and keeps its current value.
  if (values.logOn) logOn_ = *values.logOn;
  if (values.dectId) dectId_ = *values.dectId;
  if (values.aonSkip) {
    Hold hold(lock_);
    aonSkip_ = *values.aonSkip;
  }
}

// Each problem is logged when it first appears, not at every reread.
void IniSettings::report(const std::vector<std::string>& problems) {
  if (problems == lastProblems_) return;
  // An empty list is remembered as well, so a problem that goes away and later returns is logged
  // again.
  lastProblems_ = problems;
  for (const std::string& problem : problems) writeLog(formatLog("%s", problem.c_str()));
}

std::string IniSettings::applyAonSkip(std::string_view number) {
  std::string result(number);
  Hold hold(lock_);
  for (const std::string& token : aonSkip_) {
    // Each token is searched in what the earlier ones left: with tokens "8" and "10", "81055"
    // becomes "1055" and then "55".
    std::size_t at = result.find(token);
    if (at != std::string::npos) result.erase(at, token.size());
  }
  return result;
}

std::vector<std::string> IniSettings::aonSkip() {
  Hold hold(lock_);
  return aonSkip_;
}

bool loggingOn() {
  IniSettings* settings = gSettings.load();
  return settings != nullptr && settings->logOn();
}

bool dectIdOn() {
  IniSettings* settings = gSettings.load();
  return settings != nullptr && settings->dectId();
}

IniSettings* processSettings() { return gSettings.load(); }
