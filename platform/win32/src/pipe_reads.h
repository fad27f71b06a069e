// Overlapped reads of a pipe end that could not complete at once: a worker thread, started
// with the first of them, waits for data and completes them in order.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "pipe_connection.h"
#include "sync.h"

namespace win32 {

// The NTSTATUS an OVERLAPPED record carries for a pipe read's Win32 outcome.
NTSTATUS PipeStatus(DWORD error);

class PendingPipeReads {
 public:
  struct Read {
    std::shared_ptr<PipeConnection> connection;
    void* buffer;
    DWORD length;
    bool messageMode;
    OVERLAPPED* overlapped;
    std::shared_ptr<Event> event;
    DWORD thread;
  };

  PendingPipeReads();
  ~PendingPipeReads();  // cancels what is left and stops the worker

  void Add(Read read);
  // Completes the matching reads with `status`; gives how many there were.
  size_t Cancel(bool anyThread, const OVERLAPPED* overlapped, NTSTATUS status);

 private:
  void Run();
  void Wake();

  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<Read> reads_;
  bool stopping_ = false;
  int wake_;
  std::thread worker_;
};

}  // namespace win32
