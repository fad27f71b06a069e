#include "channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include "hostlink/packet_io.h"
#include "hostlink/protocol.h"

namespace hostlink {

Channel::Channel(int fd, LogFn log) : fd_(fd), log_(std::move(log)) {
  sender_ = std::thread([this] { SendLoop(); });
}

Channel::~Channel() { Close(); }

void Channel::QueueLocked(std::vector<uint8_t> message) {
  if (!open_) return;
  // With nothing ahead of it, a one-packet message goes out at once if the socket takes it
  // without waiting; otherwise the sender thread writes it.
  if (queue_.empty() && !sending_ && message.size() <= kPacketSize &&
      send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(message.size())) {
    return;
  }
  queue_.push_back(std::move(message));
  changed_.notify_all();
}

void Channel::SendLoop() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return !queue_.empty() || !open_; });
    // Close cleared open_ and everything queued before it has been written.
    if (queue_.empty()) return;
    std::vector<uint8_t> message = std::move(queue_.front());
    queue_.pop_front();
    // Set before the lock is dropped: the queue may be empty now, and without the flag QueueLocked
    // could slip its packet between the packets of this message.
    sending_ = true;
    guard.unlock();
    SendMessage(fd_, message);  // a client that went away just misses its answers
    guard.lock();
    sending_ = false;
  }
}

void Channel::Send(std::vector<uint8_t> message) {
  std::lock_guard guard(lock_);
  QueueLocked(std::move(message));
}

bool Channel::Begin(uint64_t requestId, uint32_t dataLimit) {
  std::lock_guard guard(lock_);
  return inFlight_.emplace(requestId, dataLimit).second;
}

void Channel::Dispatched(uint64_t requestId) {
  std::lock_guard guard(lock_);
  // A completion that ran inside the entry point has already erased the id, so no pending notice
  // follows it.
  if (inFlight_.count(requestId)) QueueLocked(EncodeResponse({requestId, Pending{}}));
}

void Channel::Complete(uint64_t requestId, qk::UserCompletion&& completion) {
  std::lock_guard guard(lock_);
  auto it = inFlight_.find(requestId);
  if (it == inFlight_.end()) {
    log_("hostlink: request " + std::to_string(requestId) + " completed twice; second completion dropped");
    return;
  }
  // The client gets no more data than it asked for, and never more than `information` says.
  size_t length = completion.data.size();
  const uint64_t limit = std::min<uint64_t>(it->second, completion.information);
  if (length > limit) {
    log_("hostlink: request " + std::to_string(requestId) + " completed with " + std::to_string(length) +
         " bytes, more than " + std::to_string(limit) + "; cut");
    length = static_cast<size_t>(limit);
  }
  Completion message{completion.status, completion.information, std::span(completion.data.data(), length)};
  QueueLocked(EncodeResponse({requestId, message}));
  inFlight_.erase(it);
  if (inFlight_.empty()) idle_.notify_all();
}

bool Channel::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  return idle_.wait_for(guard, timeout, [this] { return inFlight_.empty(); });
}

void Channel::Shutdown() {
  std::lock_guard guard(lock_);
  if (open_) shutdown(fd_, SHUT_RD);
}

void Channel::Close() {
  {
    std::lock_guard guard(lock_);
    if (!open_) return;
    open_ = false;
    changed_.notify_all();
  }
  // Joined without the lock, which SendLoop needs in order to finish.
  sender_.join();
  close(fd_);
}

}  // namespace hostlink
