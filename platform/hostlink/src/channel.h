// The host's sending side of one connection, shared by its connection thread and by the
// completion routines the kernel calls from any thread, possibly after the connection ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qk/userio.h"

namespace hostlink {

using LogFn = std::function<void(const std::string&)>;

class Channel {
 public:
  Channel(int fd, LogFn log);
  ~Channel();

  // Sends a message that needs no bookkeeping (hello reply, create result).
  void Send(const std::vector<uint8_t>& message);
  // A request enters the kernel; false when its id is already in flight.
  bool Begin(uint64_t requestId, uint32_t dataLimit);
  // The kernel's entry point returned: the client learns the request is pending unless its
  // completion went out already.
  void Dispatched(uint64_t requestId);
  void Complete(uint64_t requestId, qk::UserCompletion&& completion);
  // Waits until no request is in flight; false when `timeout` passed first.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Wakes the connection thread out of its receive; completions still go out until Close.
  void Shutdown();
  void Close();

  int fd() const { return fd_; }

 private:
  struct InFlight {
    uint32_t dataLimit;
  };

  void SendLocked(const std::vector<uint8_t>& message);

  std::mutex lock_;
  std::condition_variable idle_;
  int fd_;
  bool open_ = true;
  std::unordered_map<uint64_t, InFlight> inFlight_;
  const LogFn log_;
};

}  // namespace hostlink
