// A program's Win32 handle on a line's voice device, opened for overlapped I/O, with one
// read or write in flight per Io.
#pragma once

#include <windows.h>

#include <ntstatus.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <quill/device_names.h>
#include <quill/voice_formats.h>

namespace system_test {

// Opens a voice device for a line and runs overlapped reads and writes on it, so a test can hold a
// request open while it moves the board on. A caller starts a request with an Io, waits on that
// Io's event, then reads the status and byte count out of its OVERLAPPED. The Io owns the buffer
// and the event, so it must stay in place until the request has completed. Closing the handle
// leaves the Io usable.
class VoiceDevice {
 public:
  VoiceDevice(ULONG handle, ULONG line) {
    char name[64];
    std::snprintf(name, sizeof name, QUILLMX_VOICE_WIN32_FORMAT, int(handle), int(line));
    handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // GetLastError is read right after the open, before another call can replace it.
    error_ = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }
  ~VoiceDevice() { Close(); }
  // Resetting the handle makes a second call harmless, so a test may close early and the
  // destructor still runs.
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  VoiceDevice(const VoiceDevice&) = delete;
  VoiceDevice& operator=(const VoiceDevice&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }

  struct Io {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> buffer;
    bool pending = false;
    // The event is manual-reset: once signalled it stays so, and done() and Wait() can both see
    // the same completion.
    Io() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Io() { CloseHandle(overlapped.hEvent); }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;
    NTSTATUS status() const { return static_cast<NTSTATUS>(overlapped.Internal); }
    DWORD bytes() const { return static_cast<DWORD>(overlapped.InternalHigh); }
    bool done() const { return WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0; }
    TVoiceRecordHeader header() const {
      TVoiceRecordHeader h{};
      // A result shorter than the header gives a zeroed header, not part of one.
      if (bytes() >= sizeof h) std::memcpy(&h, buffer.data(), sizeof h);
      return h;
    }
    // The data after a read's header.
    std::vector<uint8_t> data() const {
      return bytes() > sizeof(TVoiceRecordHeader)
                 ? std::vector<uint8_t>(buffer.begin() + sizeof(TVoiceRecordHeader), buffer.begin() + bytes())
                 : std::vector<uint8_t>{};
    }
  };

  void StartRead(Io* io, DWORD length) {
    io->buffer.assign(length, 0);
    DWORD bytes = 0;
    // pending records only how the call returned and is not cleared later. A request refused at
    // once leaves it false, so Wait() returns immediately.
    io->pending = !ReadFile(handle_, io->buffer.data(), length, &bytes, &io->overlapped) &&
                  GetLastError() == ERROR_IO_PENDING;
  }
  void StartWrite(Io* io, ULONG threshold, ULONG mode, const std::vector<uint8_t>& data) {
    const TVoicePlayHeader header{threshold, mode};
    io->buffer.resize(sizeof header);
    std::memcpy(io->buffer.data(), &header, sizeof header);
    io->buffer.insert(io->buffer.end(), data.begin(), data.end());
    DWORD bytes = 0;
    io->pending = !WriteFile(handle_, io->buffer.data(), DWORD(io->buffer.size()), &bytes, &io->overlapped) &&
                  GetLastError() == ERROR_IO_PENDING;
  }
  // Sends a control code with a small buffer and waits for its status.
  NTSTATUS Control(DWORD code) {
    Io io;
    DWORD bytes = 0;
    uint8_t buffer[16] = {};
    io.pending = !DeviceIoControl(handle_, code, buffer, sizeof buffer, buffer, sizeof buffer, &bytes, &io.overlapped) &&
                 GetLastError() == ERROR_IO_PENDING;
    // The Io and the buffer are locals, so the request must finish before this returns.
    Wait(&io);
    return io.status();
  }
  // A request that did not complete at once; also one whose handle was closed meanwhile.
  static void Wait(Io* io) {
    if (io->pending) WaitForSingleObject(io->overlapped.hEvent, INFINITE);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
};

}  // namespace system_test
