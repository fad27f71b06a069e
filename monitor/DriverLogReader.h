// The driver-log reader: a thread that reads the board driver's log device ("\\.\QUILLS_MONITOR")
// and writes one "DriverLog" line per record. A read error closes the device; the reader opens
// it again after a pause and goes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <quill/device_names.h>

#include "LogFileWriter.h"
#include "WorkerThread.h"

class DriverLogReader {
 public:
  static constexpr const char* kDeviceName = QUILLS_MONITOR_WIN32_NAME;
  static constexpr DWORD kReadBytes = 65536;
  // Pause after a read that brought nothing, so that a device answering at once is not spun on.
  static constexpr DWORD kEmptyReadPauseMs = 10;
  // Pause before the device is opened again after a read error.
  static constexpr DWORD kReopenPauseMs = 1000;

  DriverLogReader();
  ~DriverLogReader();
  DriverLogReader(const DriverLogReader&) = delete;
  DriverLogReader& operator=(const DriverLogReader&) = delete;

  // Opens the device and starts the reader; failures are logged.
  void open(const char* deviceName = kDeviceName);
  // Stops the reader and closes the device and the read event.
  void stop();

  bool running() const { return reader_.running(); }
  const LogFileWriter& writer() const { return writer_; }
  // Writes the lines of one read's records (and the log lines of what is wrong in it).
  void writeRecords(const std::uint8_t* data, std::size_t size);

 private:
  enum class Outcome { Stopped, Failed };

  static DWORD WINAPI readerRoutine(void* self);
  void readerLoop();
  // Reads until the stop or an error (logged).
  Outcome readUntilError();
  bool reopen();
  void closeDevice();
  bool stopWithin(DWORD timeoutMs);

  WorkerEvent readEvent_;
  WorkerThread reader_;
  alignas(8) std::uint8_t buffer_[kReadBytes] = {};
  HANDLE device_ = INVALID_HANDLE_VALUE;
  LogFileWriter writer_;
  std::string deviceName_;
  OVERLAPPED overlapped_{};
};
