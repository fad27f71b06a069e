// A stream device without a driver: the test queues reads (chunks of bytes) and sees the writes.
// The state outlives the devices made on it, so that a monitoring object can build new ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "StreamDevice.h"

namespace talvik_test {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

Bytes toBytes(const Words& words);
Words toWords(const Bytes& bytes);

class FakeStreamDevice;

class FakeStream : public std::enable_shared_from_this<FakeStream> {
 public:
  // Queues one read's bytes.
  void push(const Bytes& chunk);
  void push(const Words& words) { push(toBytes(words)); }
  // The next read completes with this error.
  void failNextRead(DWORD error);
  // Taking the next read's result throws, as a fault inside the reader would.
  void throwOnNextRead();
  void failOpen(DWORD error);
  void failWrites(DWORD error);

  std::unique_ptr<IStreamDevice> makeDevice();

  // Waits until every queued read has been taken and the reader asks for the next one,
  // which means the records of those reads have been processed.
  bool waitIdle(int timeoutMs = 5000);
  bool waitClosed(int timeoutMs = 5000);
  std::vector<Bytes> writes();
  std::vector<Words> writtenWords();  // each write as its words
  void clearWrites();
  int opens();
  int devicesMade();
  bool isOpen();

 private:
  friend class FakeStreamDevice;
  void complete();  // with lock_ held

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Bytes> chunks_;
  std::deque<DWORD> readErrors_;
  std::vector<Bytes> writes_;
  DWORD openError_ = 0;
  DWORD writeError_ = 0;
  bool throwOnRead_ = false;
  int opens_ = 0;
  int devicesMade_ = 0;
  FakeStreamDevice* device_ = nullptr;  // the open device
};

}  // namespace talvik_test
