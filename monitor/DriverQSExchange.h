// The stream reader: a thread that keeps one 4096-byte read of the stream device outstanding,
// frames each read into records and hands them to its sink. Commands go out on the same device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "StreamDevice.h"
#include "StreamFraming.h"
#include "WorkerThread.h"

class IDriverRead;

class DriverQSExchange {
 public:
  static constexpr DWORD kReadBytes = 4096;
  static constexpr DWORD kStartTimeoutMs = 30000;
  static constexpr DWORD kEmptyReadPauseMs = 10;
  static constexpr DWORD kNotStarted = 1460;  // ERROR_TIMEOUT

  explicit DriverQSExchange(std::unique_ptr<IStreamDevice> device);
  ~DriverQSExchange();
  DriverQSExchange(const DriverQSExchange&) = delete;
  DriverQSExchange& operator=(const DriverQSExchange&) = delete;

  // Starts the reader and waits until it has opened the device: 0 when it runs, 1460 when the
  // device did not open or the reader did not report within 30 s, else the thread error.
  DWORD Initialisation(IDriverRead* sink);
  // Stops the reader (it can be started again) and closes the device.
  void stop();

  DWORD write(const void* bytes, DWORD count) { return device_->write(bytes, count); }
  bool readerRunning() const { return reader_.running(); }
  DWORD lastError() const { return lastError_.load(); }

 private:
  static DWORD WINAPI readerRoutine(void* self);
  void readerLoop();
  void serveReads();
  DWORD issueRead();
  DWORD checkDataReady(bool& empty);
  void reportFraming(const FrameResult& result, std::size_t nWords);
  void readerFailed();

  IDriverRead* sink_ = nullptr;
  std::unique_ptr<IStreamDevice> device_;
  HANDLE startEvent_ = nullptr;
  std::atomic<DWORD> lastError_{0};
  std::atomic<bool> opened_{false};
  WorkerThread reader_;
  alignas(8) std::uint16_t buffer_[kReadBytes / 2] = {};
};
