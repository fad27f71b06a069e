// Batched output. While an OutputBatch lives on a thread, what that thread writes to standard
// output and to log files is held in buffers instead of being written line by line: it goes out
// once kOutputFlushBound has passed since it was held, and when the thread's outermost batch
// ends (the end of a read, the end of a replay). The bytes of each file and of standard output,
// and their order, are the same; only the writes are fewer.
#pragma once

#include <chrono>

inline constexpr std::chrono::milliseconds kOutputFlushBound{100};

class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
};

// The calling thread is inside a batch.
bool inOutputBatch();

// Something that holds buffered bytes of a batch: it is told to write them out at the end of
// every outermost batch while it is held.
class BufferedOutput {
 public:
  virtual void flushBuffered() = 0;

 protected:
  ~BufferedOutput() = default;

 private:
  friend struct HeldOutputs;
  // Links of the list of held outputs, touched only under its lock.
  BufferedOutput* heldPrev_ = nullptr;
  BufferedOutput* heldNext_ = nullptr;
  bool held_ = false;
};

// Called without the output's own lock. An output leaves before it is destroyed.
void holdBufferedOutput(BufferedOutput* output);
void leaveBufferedOutput(BufferedOutput* output);
