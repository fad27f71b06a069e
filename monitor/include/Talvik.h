// Talvik, the PBX line-monitoring library: the interface for client programs.
//
//   IMonitoring* monitoring = InstanceMonitoring();
//   monitoring->start();   // opens the board driver's stream and starts monitoring
//   ...
//   monitoring->stop();
//
// The objects the two functions return belong to the library; clients never delete them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#if defined(TALVIK_BUILD)
#define TALVIK_API __declspec(dllexport)
#else
#define TALVIK_API __declspec(dllimport)
#endif
#else
#define TALVIK_API __attribute__((visibility("default")))
#endif

// Live monitoring of the board driver's ISDN stream.
class TALVIK_API IMonitoring {
 public:
  IMonitoring();
  IMonitoring(const IMonitoring& other);
  IMonitoring& operator=(const IMonitoring& other);

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void reserved(std::int32_t value) = 0;

 protected:
  ~IMonitoring() = default;
};

// Replay of a stored "Driver" log through the library.
class TALVIK_API IProcessLog {
 public:
  IProcessLog();
  IProcessLog(const IProcessLog& other);
  IProcessLog& operator=(const IProcessLog& other);

  virtual void setFile(const char* path) = 0;
  virtual void setMode(int mode) = 0;  // 1: send the replayed commands to a running instance
  virtual void process() = 0;

 protected:
  ~IProcessLog() = default;
};

extern "C" {
// Starts the restart watcher (once) and returns the process's monitoring object.
TALVIK_API IMonitoring* InstanceMonitoring();
// Returns the process's log-replay object.
TALVIK_API IProcessLog* InstanceProcessLog();
}
