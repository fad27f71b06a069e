// The settings of Config.ini in the log folder, read at load and reread by a reload thread
// (it looks every second, and reads at most once every 10 seconds).
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lock.h"
#include "WorkerThread.h"

struct ConfigValues;

class IniSettings {
 public:
  static constexpr const char* kFileName = "Config.ini";
  static constexpr std::size_t kMaxFileSize = 64 * 1024;

  struct Timing {
    DWORD tickMs = 1000;
    std::chrono::milliseconds minInterval{10000};
  };

  // Reads the file once and starts the reload thread; the first one built serves the process.
  explicit IniSettings(Timing timing = {});
  ~IniSettings();
  IniSettings(const IniSettings&) = delete;
  IniSettings& operator=(const IniSettings&) = delete;

  // One throttled read of the file.
  void read();
  // Applies one line of the file.
  void parseLine(std::string_view line);
  // The number with the first occurrence of each AON_SKIP token removed, tokens in list order.
  std::string applyAonSkip(std::string_view number);

  bool logOn() const { return logOn_.load(std::memory_order_relaxed); }
  bool dectId() const { return dectId_.load(std::memory_order_relaxed); }
  std::vector<std::string> aonSkip();

 private:
  static DWORD WINAPI reloadLoop(void* self);
  bool dueForRead();
  void readFile();
  void writeDefaults();
  void apply(const ConfigValues& values);
  void report(const std::vector<std::string>& problems);

  WorkerThread reloadThread_;
  std::atomic<bool> logOn_{false};
  std::atomic<bool> dectId_{false};
  bool readOnce_ = false;
  std::chrono::steady_clock::time_point lastRead_{};
  std::vector<std::string> aonSkip_;
  CriticalSection lock_;
  CriticalSection readLock_;  // one read at a time: the reload thread and direct callers
  Timing timing_;
  std::vector<std::string> lastProblems_;
  bool registered_ = false;
};

// ISDNM_LOG of the process's settings; false while no settings object exists.
bool loggingOn();
// DECT_ID of the process's settings.
bool dectIdOn();
// The process's settings object, or none.
IniSettings* processSettings();
