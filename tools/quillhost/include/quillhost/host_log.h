// The host's log: lines from the host, the wire and the driver, time-stamped and
// written in order by one writer thread, so that callers never wait on the file.
// The driver calls in at up to DISPATCH_LEVEL; a line is only queued there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillhost {

using LogFn = std::function<void(const std::string&)>;

class HostLog {
 public:
  // Every line goes to `sink`, one call per line, without a time stamp; with no sink
  // lines go to standard error unless a file is open.
  explicit HostLog(LogFn sink = {});
  ~HostLog();  // writes what is queued, then stops
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // Opens (appends to) the file that receives every line with its time stamp; one
  // file per log. False with the reason in *error.
  bool OpenFile(const std::string& path, std::string* error);

  // Queues a line; when the queue is full the line is dropped and counted, and the
  // count is written once room comes back.
  void Write(std::string line);
  // Returns once every line queued before the call has been written.
  void Flush();

  static constexpr size_t kQueueLimit = 16384;

 private:
  void Run();
  void Emit(FILE* file, const std::string& line);

  LogFn sink_;
  FILE* file_ = nullptr;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<std::string> queue_;
  uint64_t queued_ = 0;
  uint64_t done_ = 0;
  uint64_t dropped_ = 0;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace quillhost
