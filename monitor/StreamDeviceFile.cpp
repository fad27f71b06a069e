#include "StreamDeviceFile.h"

#include "LogFormat.h"
#include "LogerISDNM.h"

std::unique_ptr<IStreamDevice> makeStreamDeviceFile() { return std::make_unique<StreamDeviceFile>(); }

StreamDeviceFile::~StreamDeviceFile() { close(); }

DWORD StreamDeviceFile::open() {
  Hold hold(channelLock_);
  if (device_ != INVALID_HANDLE_VALUE) return 1;
  HANDLE device = CreateFileA(deviceName_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return GetLastError();
  if (readEvent_ == nullptr) readEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (writeEvent_ == nullptr) writeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (readEvent_ == nullptr || writeEvent_ == nullptr) {
    DWORD error = GetLastError();
    CloseHandle(device);
    return error != 0 ? error : ERROR_INVALID_HANDLE;
  }
  device_ = device;
  return 0;
}

bool StreamDeviceFile::isOpen() const {
  Hold hold(channelLock_);
  return device_ != INVALID_HANDLE_VALUE;
}

DWORD StreamDeviceFile::beginRead(void* buffer, DWORD size) {
  readOverlapped_ = OVERLAPPED{};
  ResetEvent(readEvent_);
  readOverlapped_.hEvent = readEvent_;
  bytesRead_ = 0;
  readError_ = 0;
  if (ReadFile(device_, buffer, size, &bytesRead_, &readOverlapped_)) {
    SetEvent(readEvent_);
    return 0;
  }
  readError_ = GetLastError();
  return readError_ == ERROR_IO_PENDING ? 0 : readError_;
}

DWORD StreamDeviceFile::finishRead(DWORD& bytes) {
  if (readError_ == ERROR_IO_PENDING) {
    if (!GetOverlappedResult(device_, &readOverlapped_, &bytesRead_, FALSE)) return GetLastError();
    readError_ = 0;
  }
  bytes = bytesRead_;
  return 0;
}

void StreamDeviceFile::cancelRead() {
  if (readError_ != ERROR_IO_PENDING) return;
  CancelIo(device_);
  DWORD ignored = 0;
  GetOverlappedResult(device_, &readOverlapped_, &ignored, TRUE);
  readError_ = ERROR_OPERATION_ABORTED;
}

DWORD StreamDeviceFile::write(const void* bytes, DWORD count) {
  Hold hold(channelLock_);
  if (device_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (writeStillHeld()) return ERROR_BUSY;
  writeOverlapped_ = OVERLAPPED{};
  ResetEvent(writeEvent_);
  writeOverlapped_.hEvent = writeEvent_;
  bytesWritten_ = 0;
  writeError_ = 0;
  if (WriteFile(device_, bytes, count, &bytesWritten_, &writeOverlapped_)) return 0;
  writeError_ = GetLastError();
  if (writeError_ != ERROR_IO_PENDING) return writeError_;
  writeError_ = finishWrite(count);
  return writeError_;
}

// Waits for the driver to complete the write; one that does not within kWriteTimeoutMs is
// cancelled and its cancel waited for as long again. A write the driver holds even then keeps the
// OVERLAPPED record: the channel stays busy (ERROR_BUSY) until that write completes.
DWORD StreamDeviceFile::finishWrite(DWORD count) {
  if (WaitForSingleObject(writeEvent_, kWriteTimeoutMs) != WAIT_OBJECT_0) {
    CancelIo(device_);
    writeLog(formatLog("ERROR> Write of %u bytes to 'ISDN_STREAM' driver file not completed in %u ms, cancelled",
                       static_cast<unsigned>(count), static_cast<unsigned>(kWriteTimeoutMs)));
    WaitForSingleObject(writeEvent_, kWriteTimeoutMs);
  }
  if (GetOverlappedResult(device_, &writeOverlapped_, &bytesWritten_, FALSE)) return 0;
  return GetLastError();
}

bool StreamDeviceFile::writeStillHeld() {
  if (writeError_ != ERROR_IO_INCOMPLETE) return false;
  if (GetOverlappedResult(device_, &writeOverlapped_, &bytesWritten_, FALSE) ||
      GetLastError() != ERROR_IO_INCOMPLETE) {
    writeError_ = 0;
    return false;
  }
  return true;
}

void StreamDeviceFile::close() {
  Hold hold(channelLock_);
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  device_ = INVALID_HANDLE_VALUE;
  if (readEvent_ != nullptr) CloseHandle(readEvent_);
  if (writeEvent_ != nullptr) CloseHandle(writeEvent_);
  readEvent_ = writeEvent_ = nullptr;
}
