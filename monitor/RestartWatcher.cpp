#include "RestartWatcher.h"

#include "IsdnMonitoring.h"

std::atomic<int>& restartFlag() {
  static std::atomic<int> flag{0};
  return flag;
}

void RestartWatcher::start() {
  std::lock_guard<std::mutex> hold(startLock_);
  thread_.start(&RestartWatcher::loop, this);
}

DWORD WINAPI RestartWatcher::loop(void* self) {
  auto* watcher = static_cast<RestartWatcher*>(self);
  while (watcher->thread_.wait(kPeriodMs) == WAIT_TIMEOUT) {
    if (restartFlag().load() != 0) watcher->monitoring_.restart();
  }
  watcher->thread_.signalFinished();
  return 0;
}
