#include "OutputBatch.h"

#include <cstdio>
#include <mutex>

namespace {

thread_local int tBatchDepth = 0;

}  // namespace

// Outputs with buffered bytes, as a list through the outputs themselves: it holds no memory of
// its own, so it has nothing to free when the library is unloaded and stays valid for outputs
// destroyed late. Flushing takes this lock, then each output's own; an output never takes this
// lock while holding its own.
struct HeldOutputs {
  static void add(BufferedOutput* output) {
    std::lock_guard<std::mutex> hold(lock);
    if (output->held_) return;
    output->held_ = true;
    output->heldPrev_ = nullptr;
    output->heldNext_ = head;
    if (head) head->heldPrev_ = output;
    head = output;
  }
  static void remove(BufferedOutput* output) {
    std::lock_guard<std::mutex> hold(lock);
    unlink(output);
  }
  static void flushAll() {
    std::lock_guard<std::mutex> hold(lock);
    while (BufferedOutput* output = head) {
      unlink(output);
      output->flushBuffered();
    }
  }

 private:
  static void unlink(BufferedOutput* output) {
    if (!output->held_) return;
    if (output->heldPrev_) output->heldPrev_->heldNext_ = output->heldNext_;
    else head = output->heldNext_;
    if (output->heldNext_) output->heldNext_->heldPrev_ = output->heldPrev_;
    output->heldPrev_ = output->heldNext_ = nullptr;
    output->held_ = false;
  }
  static inline std::mutex lock;
  static inline BufferedOutput* head = nullptr;
};

OutputBatch::OutputBatch() { ++tBatchDepth; }

OutputBatch::~OutputBatch() {
  if (--tBatchDepth != 0) return;
  HeldOutputs::flushAll();
  std::fflush(stdout);
}

bool inOutputBatch() { return tBatchDepth > 0; }

void holdBufferedOutput(BufferedOutput* output) { HeldOutputs::add(output); }

void leaveBufferedOutput(BufferedOutput* output) { HeldOutputs::remove(output); }
