// The stream device "\\.\QS_ISDN_STREAM" (or another device of its format) opened for
// overlapped reads and writes.
#pragma once

#include <quill/device_names.h>

#include "Lock.h"
#include "StreamDevice.h"

class StreamDeviceFile : public IStreamDevice {
 public:
  static constexpr const char* kDeviceName = QS_ISDN_STREAM_WIN32_NAME;
  // Well within a thread's 3000 ms to stop, so that a wedged write never holds a stop.
  static constexpr DWORD kWriteTimeoutMs = 1000;

  explicit StreamDeviceFile(const char* deviceName = kDeviceName) : deviceName_(deviceName) {}
  ~StreamDeviceFile() override;

  DWORD open() override;
  bool isOpen() const override;
  DWORD beginRead(void* buffer, DWORD size) override;
  HANDLE readEvent() const override { return readEvent_; }
  DWORD finishRead(DWORD& bytes) override;
  void cancelRead() override;
  DWORD write(const void* bytes, DWORD count) override;
  void close() override;

 private:
  DWORD finishWrite(DWORD count);
  bool writeStillHeld();  // the last write, cancelled in vain, is still the driver's

  HANDLE readEvent_ = nullptr;
  OVERLAPPED readOverlapped_{};
  DWORD bytesRead_ = 0;
  DWORD readError_ = 0;
  HANDLE writeEvent_ = nullptr;
  OVERLAPPED writeOverlapped_{};
  DWORD bytesWritten_ = 0;
  DWORD writeError_ = 0;
  const char* deviceName_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  // Serialises writes with close: the commands pipe writes while the reader may be ending.
  mutable CriticalSection channelLock_;
};
