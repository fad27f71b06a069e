// The board driver's ISDN stream device as the reader and the command side use it: one overlapped
// read channel and one write channel. StreamDeviceFile is the device itself; tests put a fake here.
#pragma once

#include <windows.h>

#include <memory>

class IStreamDevice {
 public:
  virtual ~IStreamDevice() = default;

  // 0 when opened, 1 when already open, else the system error.
  virtual DWORD open() = 0;
  virtual bool isOpen() const = 0;
  // Starts a read into buffer; its read event is signalled when it completes. 0 or the error.
  virtual DWORD beginRead(void* buffer, DWORD size) = 0;
  virtual HANDLE readEvent() const = 0;
  // The result of the completed read without waiting: 0 and its byte count, or the error
  // (ERROR_OPERATION_ABORTED for a cancelled read).
  virtual DWORD finishRead(DWORD& bytes) = 0;
  // Cancels the read in progress and waits until it has ended.
  virtual void cancelRead() = 0;
  // Writes and waits for the write to complete; 0 or the error.
  virtual DWORD write(const void* bytes, DWORD count) = 0;
  // Closes the device; writes in progress end first.
  virtual void close() = 0;
};

std::unique_ptr<IStreamDevice> makeStreamDeviceFile();
