/*
 * Finishes overlapped pipe reads that found no data when they were issued. Add queues a read, and
 * Run polls the front read's connection together with the wake_ eventfd, then reads without
 * blocking and completes that read. Cancel takes matching reads out of the queue and wakes the
 * worker. Whoever removes a read from reads_ under lock_ completes it after letting the lock go,
 * so a record is not completed twice.
 */
#include "pipe_reads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "io.h"

namespace win32 {

NTSTATUS PipeStatus(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return kStatusSuccess;
    case ERROR_MORE_DATA: return static_cast<NTSTATUS>(0x80000005);           // STATUS_BUFFER_OVERFLOW
    case ERROR_BROKEN_PIPE: return static_cast<NTSTATUS>(0xC000014B);         // STATUS_PIPE_BROKEN
    case ERROR_PIPE_NOT_CONNECTED: return static_cast<NTSTATUS>(0xC00000B0);  // STATUS_PIPE_DISCONNECTED
    case ERROR_PIPE_LISTENING: return static_cast<NTSTATUS>(0xC00000B3);      // STATUS_PIPE_LISTENING
    case ERROR_NO_DATA: return static_cast<NTSTATUS>(0xC00000B1);             // STATUS_PIPE_CLOSING
    case ERROR_OPERATION_ABORTED: return kStatusCancelled;
    // Other errors keep their code in the low bits: 87 becomes 0xC0070057.
    default: return static_cast<NTSTATUS>(0xC0070000u | error);
  }
}

PendingPipeReads::PendingPipeReads() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PendingPipeReads::~PendingPipeReads() {
  // Comes before stopping_ is set, since Run returns without completing what is still queued.
  Cancel(true, nullptr, kStatusCancelled);
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  // The worker may be waiting on the condition variable or in poll, so both are woken.
  queued_.notify_all();
  Wake();
  if (worker_.joinable()) worker_.join();
  close(wake_);
}

void PendingPipeReads::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void PendingPipeReads::Add(Read read) {
  {
    std::lock_guard guard(lock_);
    reads_.push_back(std::move(read));
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });  // the first read that waits
  }
  queued_.notify_all();
}

size_t PendingPipeReads::Cancel(bool anyThread, const OVERLAPPED* overlapped, NTSTATUS status) {
  std::deque<Read> cancelled;
  {
    std::lock_guard guard(lock_);
    for (auto it = reads_.begin(); it != reads_.end();) {
      const bool match = (anyThread || it->thread == GetCurrentThreadId()) && (!overlapped || it->overlapped == overlapped);
      if (match) {
        cancelled.push_back(std::move(*it));
        it = reads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The worker may be polling the connection of a read that has just left the queue.
  if (!cancelled.empty()) Wake();
  for (Read& read : cancelled) CompleteOverlapped(read.overlapped, status, 0, read.event);
  return cancelled.size();
}

void PendingPipeReads::Run() {
  for (;;) {
    std::shared_ptr<PipeConnection> connection;
    {
      std::unique_lock guard(lock_);
      queued_.wait(guard, [this] { return stopping_ || !reads_.empty(); });
      if (stopping_) return;
      connection = reads_.front().connection;
    }
    // The local shared_ptr keeps this descriptor open during the poll, even if a cancel drops the
    // read meanwhile.
    pollfd fds[2] = {{connection->fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      uint64_t count;
      (void)!read(wake_, &count, sizeof count);
      continue;  // the queue changed; look at it again
    }
    // The read runs under the lock so that a cancel never overtakes it: a cancelled read
    // leaves the caller's buffer alone.
    std::unique_lock guard(lock_);
    // The lock was free during the poll, so the front may have changed. A different read on the
    // same connection is fine, as the data belongs to whichever is first.
    if (reads_.empty() || reads_.front().connection != connection) continue;
    Read& front = reads_.front();
    DWORD done = 0;
    DWORD error = connection->Read(front.buffer, front.length, front.messageMode, false, &done);
    // Another reader took the packet after poll saw it; the read stays at the front.
    if (error == ERROR_IO_PENDING) continue;
    Read finished = std::move(front);
    reads_.pop_front();
    guard.unlock();
    CompleteOverlapped(finished.overlapped, PipeStatus(error), done, finished.event);
  }
}

}  // namespace win32
