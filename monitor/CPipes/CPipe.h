// The pipe classes of the library: CPipe holds what both ends have (the pipe handle, an
// OVERLAPPED record and its event); PipeServer serves a named pipe, PipeClient opens one.
#pragma once

#include <windows.h>

#include "WorkerThread.h"

// The pipe on which other processes send line commands to a running monitoring instance.
inline constexpr const char* kCommandsPipeName = "\\\\.\\pipe\\QuillSCommands";

class CPipe {
 public:
  CPipe();
  virtual ~CPipe();
  CPipe(const CPipe&) = delete;
  CPipe& operator=(const CPipe&) = delete;

  bool isOpen() const { return pipe_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return pipe_; }
  // Signalled when an overlapped request of this end completes (auto-reset).
  HANDLE event() const { return event_.handle; }

 protected:
  void closePipe();

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped_{};
  WorkerEvent event_;
};
