// The settings of Config.ini in the log folder, read at load and reread by a reload thread
// (it looks every second, and reads at most once every 10 seconds). The thread is started apart
// from the construction: a library must not wait for a new thread while it is being loaded.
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

// How often the reload thread looks at the file, and the least time between two reads.
struct IniTiming {
  DWORD tickMs = 1000;
  std::chrono::milliseconds minInterval{10000};
};

class IniSettings {
 public:
  static constexpr const char* kFileName = "Config.ini";
  static constexpr std::size_t kMaxFileSize = 64 * 1024;

  using Timing = IniTiming;

  // Reads the file once; the first one built serves the process.
  explicit IniSettings(Timing timing = Timing());
  ~IniSettings();
  IniSettings(const IniSettings&) = delete;
  IniSettings& operator=(const IniSettings&) = delete;

  // Starts the reload thread; later calls find it running and do nothing.
  void startReloading();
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
  CriticalSection startLock_;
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
