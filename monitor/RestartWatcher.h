// The restart watcher: every 500 ms it looks whether the stream reader died of an unexpected
// error and then rebuilds live monitoring.
#pragma once

#include <atomic>
#include <mutex>

#include "WorkerThread.h"

class IsdnMonitoring;

// Set to 1 by a stream reader that can no longer read, cleared when a reader starts.
std::atomic<int>& restartFlag();

class RestartWatcher {
 public:
  static constexpr DWORD kPeriodMs = 500;

  explicit RestartWatcher(IsdnMonitoring& monitoring) : monitoring_(monitoring) {}
  ~RestartWatcher() { stop(); }
  RestartWatcher(const RestartWatcher&) = delete;
  RestartWatcher& operator=(const RestartWatcher&) = delete;

  // Starts the watcher thread; a second call finds it held and starts nothing.
  void start();
  void stop() {
    std::lock_guard<std::mutex> hold(startLock_);
    thread_.stop();
  }
  bool held() const { return thread_.held(); }

 private:
  static DWORD WINAPI loop(void* self);

  IsdnMonitoring& monitoring_;
  std::mutex startLock_;  // clients may call InstanceMonitoring from several threads
  WorkerThread thread_;
};
