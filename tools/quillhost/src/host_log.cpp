/*
 * Hands log lines from the calling threads to one writer thread, so that Write does not wait for
 * output. Write queues a line under lock_ and wakes Run, which swaps out the whole queue and emits
 * it with the lock released. Once set, file_ stays the same until the destructor has joined the
 * writer, which is why Run may use its copy unlocked.
 */
#include "quillhost/host_log.h"

#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace quillhost {
namespace {

std::string TimeStamp() {
  timeval now;
  gettimeofday(&now, nullptr);
  tm local;
  localtime_r(&now.tv_sec, &local);
  char text[32];
  size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(now.tv_usec / 1000));
  return text;
}

}  // namespace

HostLog::HostLog(LogFn sink) : sink_(std::move(sink)), writer_([this] { Run(); }) {}

HostLog::~HostLog() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
  if (file_) fclose(file_);
}

bool HostLog::OpenFile(const std::string& path, std::string* error) {
  FILE* file = fopen(path.c_str(), "ae");
  if (!file) {
    *error = "cannot open the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  setvbuf(file, nullptr, _IOLBF, 0);
  std::lock_guard guard(lock_);
  if (file_) {
    fclose(file);
    *error = "the log file is open already";
    return false;
  }
  file_ = file;
  return true;
}

void HostLog::Write(std::string line) {
  {
    std::lock_guard guard(lock_);
    if (queue_.size() >= kQueueLimit) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
    ++queued_;
  }
  wake_.notify_one();
}

void HostLog::Flush() {
  std::unique_lock guard(lock_);
  const uint64_t target = queued_;
  // Dropped lines don't raise queued_, so they can't hold this up: with 5 queued and 3 done, it
  // returns once the batch holding the fifth is out.
  written_.wait(guard, [&] { return done_ >= target; });
}

void HostLog::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    // A stop ends the thread only when the queue is empty, so lines queued before the destructor
    // still come out.
    if (queue_.empty()) return;
    std::deque<std::string> batch;
    batch.swap(queue_);
    const uint64_t dropped = dropped_;
    dropped_ = 0;
    FILE* file = file_;
    guard.unlock();
    for (const std::string& line : batch) Emit(file, line);
    if (dropped) Emit(file, "log: " + std::to_string(dropped) + " lines dropped, the log queue was full");
    guard.lock();
    done_ += batch.size();
    written_.notify_all();
  }
}

void HostLog::Emit(FILE* file, const std::string& line) {
  if (sink_) {
    sink_(line);
  } else if (!file) {
    std::cerr << line << '\n';
  }
  if (file) fprintf(file, "%s %s\n", TimeStamp().c_str(), line.c_str());
}

}  // namespace quillhost
