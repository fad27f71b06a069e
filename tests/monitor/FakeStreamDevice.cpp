/*
 * Stands in for a stream device in memory: a test queues chunks and errors, the code under test
 * reads them through the device interface, and its writes are recorded. The stream object holds
 * the queues, counters and the lock; the device holds one read at a time. A read completes when it
 * begins if something is queued, otherwise when the test queues something. Both sides work under
 * the stream's lock. The device shares ownership of the stream, which keeps only a bare pointer to
 * the open device, cleared on close.
 */
#include "FakeStreamDevice.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace talvik_test {

Bytes toBytes(const Words& words) {
  Bytes bytes(words.size() * 2);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// An odd last byte is dropped: 5 bytes give 2 words.
Words toWords(const Bytes& bytes) {
  Words words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  return words;
}

class FakeStreamDevice : public IStreamDevice {
 public:
  explicit FakeStreamDevice(std::shared_ptr<FakeStream> stream) : stream_(std::move(stream)) {}
  ~FakeStreamDevice() override { close(); }

  DWORD open() override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    if (open_) return 1;
    if (stream_->openError_ != 0) return stream_->openError_;
    // Auto-reset and not signalled at first: a wait that succeeds consumes the signal.
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    open_ = true;
    stream_->device_ = this;
    ++stream_->opens_;
    stream_->changed_.notify_all();
    return 0;
  }

  bool isOpen() const override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    return open_;
  }

  DWORD beginRead(void* buffer, DWORD size) override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    // Clears a signal left from an earlier read, which would otherwise announce this one too soon.
    ResetEvent(event_);
    buffer_ = static_cast<std::uint8_t*>(buffer);
    size_ = size;
    pending_ = true;
    result_ = 0;
    bytes_ = 0;
    // Serves what was queued before the read began. Even then 0 is returned, and the caller learns
    // of the completion through the event.
    stream_->complete();
    stream_->changed_.notify_all();
    return 0;
  }

  HANDLE readEvent() const override { return event_; }

  DWORD finishRead(DWORD& bytes) override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    if (pending_) return ERROR_IO_INCOMPLETE;
    if (stream_->throwOnRead_) {
      // Cleared before the throw, so just one call fails this way.
      stream_->throwOnRead_ = false;
      throw std::runtime_error("fault in the reader");
    }
    bytes = bytes_;
    return result_;
  }

  // The event is not set here, and queued chunks stay for the next read. A read already completed
  // keeps its result.
  void cancelRead() override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    if (!pending_) return;
    pending_ = false;
    result_ = ERROR_OPERATION_ABORTED;
  }

  DWORD write(const void* bytes, DWORD count) override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    if (!open_) return ERROR_INVALID_HANDLE;
    if (stream_->writeError_ != 0) return stream_->writeError_;
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    stream_->writes_.emplace_back(at, at + count);
    return 0;
  }

  void close() override {
    std::lock_guard<std::mutex> hold(stream_->lock_);
    // Makes a second close harmless, as when the destructor follows an explicit one.
    if (!open_) return;
    open_ = false;
    pending_ = false;
    CloseHandle(event_);
    event_ = nullptr;
    // Another device may have opened on this stream since; its registration must stay.
    if (stream_->device_ == this) stream_->device_ = nullptr;
    stream_->changed_.notify_all();
  }

  // With the stream's lock held: completes the pending read from the queue.
  void tryComplete() {
    // Each read takes one queued item, errors before chunks.
    if (!pending_) return;
    if (!stream_->readErrors_.empty()) {
      result_ = stream_->readErrors_.front();
      stream_->readErrors_.pop_front();
    } else if (!stream_->chunks_.empty()) {
      Bytes& chunk = stream_->chunks_.front();
      // A chunk larger than the buffer is cut and its rest is not kept: 10 bytes into a buffer of
      // 4 deliver 4.
      bytes_ = static_cast<DWORD>(chunk.size() < size_ ? chunk.size() : size_);
      std::memcpy(buffer_, chunk.data(), bytes_);
      stream_->chunks_.pop_front();
    } else {
      return;
    }
    pending_ = false;
    SetEvent(event_);
  }

  bool pending() const { return pending_; }

 private:
  std::shared_ptr<FakeStream> stream_;
  HANDLE event_ = nullptr;
  bool open_ = false;
  bool pending_ = false;
  std::uint8_t* buffer_ = nullptr;
  DWORD size_ = 0;
  DWORD bytes_ = 0;
  DWORD result_ = 0;
};

void FakeStream::complete() {
  // With no device open, the items wait in their queue.
  if (device_ != nullptr) device_->tryComplete();
}

void FakeStream::push(const Bytes& chunk) {
  std::lock_guard<std::mutex> hold(lock_);
  chunks_.push_back(chunk);
  complete();
}

void FakeStream::failNextRead(DWORD error) {
  std::lock_guard<std::mutex> hold(lock_);
  readErrors_.push_back(error);
  complete();
}

void FakeStream::throwOnNextRead() {
  std::lock_guard<std::mutex> hold(lock_);
  throwOnRead_ = true;
  // An error of 0 completes the read, so that the reader gets to finishRead, where the exception
  // is thrown.
  readErrors_.push_back(0);
  complete();
}

void FakeStream::failOpen(DWORD error) {
  std::lock_guard<std::mutex> hold(lock_);
  // Holds for every later open until set back to 0.
  openError_ = error;
}

void FakeStream::failWrites(DWORD error) {
  std::lock_guard<std::mutex> hold(lock_);
  writeError_ = error;
}

std::unique_ptr<IStreamDevice> FakeStream::makeDevice() {
  std::lock_guard<std::mutex> hold(lock_);
  ++devicesMade_;
  // Needs the stream to be owned by a shared_ptr already.
  return std::make_unique<FakeStreamDevice>(shared_from_this());
}

bool FakeStream::waitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // Empty queues alone are not enough: a new pending read shows that the reader has come back from
  // the last item. Gives false on timeout.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] {
    return chunks_.empty() && readErrors_.empty() && device_ != nullptr && device_->pending();
  });
}

bool FakeStream::waitClosed(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // Also true at once when no device was ever opened.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return device_ == nullptr; });
}

std::vector<Bytes> FakeStream::writes() {
  std::lock_guard<std::mutex> hold(lock_);
  return writes_;
}

std::vector<Words> FakeStream::writtenWords() {
  std::vector<Words> all;
  // The lock is taken inside writes(); holding it here as well would deadlock, since the mutex is
  // not recursive.
  for (const Bytes& bytes : writes()) all.push_back(toWords(bytes));
  return all;
}

void FakeStream::clearWrites() {
  std::lock_guard<std::mutex> hold(lock_);
  writes_.clear();
}

int FakeStream::opens() {
  std::lock_guard<std::mutex> hold(lock_);
  return opens_;
}

int FakeStream::devicesMade() {
  std::lock_guard<std::mutex> hold(lock_);
  return devicesMade_;
}

bool FakeStream::isOpen() {
  std::lock_guard<std::mutex> hold(lock_);
  return device_ != nullptr;
}

}  // namespace talvik_test
