// The host's sending side of one connection, shared by its connection thread and by the
// completion routines the kernel calls from any thread (possibly at DISPATCH_LEVEL, so they
// only queue) and possibly after the connection ended. A sender thread writes the queue
// out in order, so a pending notice always goes out before its request's completion.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qk/userio.h"

namespace hostlink {

using LogFn = std::function<void(const std::string&)>;

class Channel {
 public:
  Channel(int fd, LogFn log);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues a message that needs no bookkeeping (hello reply, create result).
  void Send(std::vector<uint8_t> message);
  // A request enters the kernel; false when its id is already in flight.
  bool Begin(uint64_t requestId, uint32_t dataLimit);
  // The kernel's entry point returned: the client learns the request is pending unless its
  // completion was queued already.
  void Dispatched(uint64_t requestId);
  void Complete(uint64_t requestId, qk::UserCompletion&& completion);
  // Waits until no request is in flight; false when `timeout` passed first.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Wakes the connection thread out of its receive; queued messages still go out.
  void Shutdown();
  // Sends what is queued, then closes the socket; later messages are dropped.
  void Close();

  int fd() const { return fd_; }

 private:
  void QueueLocked(std::vector<uint8_t> message);
  void SendLoop();

  std::mutex lock_;
  std::condition_variable changed_;  // the sender thread: a message was queued, or the channel closed
  std::condition_variable idle_;     // WaitIdle: the last request in flight completed
  const int fd_;
  bool open_ = true;
  bool sending_ = false;  // the sender thread is writing a message out
  std::deque<std::vector<uint8_t>> queue_;
  std::unordered_map<uint64_t, uint32_t> inFlight_;  // request id -> data limit
  const LogFn log_;
  std::thread sender_;
};

}  // namespace hostlink
