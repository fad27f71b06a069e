// Outgoing command records waiting for one stream write: 8192 words and a word index. Appends
// never pass the end; the lock spans each append-and-send sequence.
#pragma once

#include <cstdint>

#include "Lock.h"

class CommandBuffer {
 public:
  static constexpr std::size_t kWords = 8192;

  bool empty() const { return index_ == 0; }
  std::uint32_t words() const { return index_; }
  const std::uint16_t* data() const { return buffer_; }
  std::size_t room() const { return kWords - index_; }

  // Appends count words; false, with nothing appended, when they do not fit.
  bool append(const std::uint16_t* words, std::size_t count);
  // The same for words given as bytes, possibly unaligned.
  bool appendBytes(const void* bytes, std::size_t count);
  // Appends a record {tag, handle, line, count, words}; false when it does not fit.
  bool appendRecord(std::uint16_t tag, std::uint16_t handle, std::uint16_t line, const std::uint16_t* words,
                    std::size_t count);
  void clear() { index_ = 0; }

  CriticalSection& lock() { return lock_; }

 private:
  std::uint16_t buffer_[kWords] = {};
  std::uint32_t index_ = 0;
  CriticalSection lock_;
};
