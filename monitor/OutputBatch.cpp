#include "OutputBatch.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace {

thread_local int tBatchDepth = 0;

// Outputs with buffered bytes. Flushing takes this lock, then each output's own; an output
// never takes this lock while holding its own.
std::mutex gHeldLock;
std::set<BufferedOutput*>& heldOutputs() {
  static auto* outputs = new std::set<BufferedOutput*>;  // outlives the process's last writer
  return *outputs;
}

void flushHeldOutputs() {
  std::lock_guard<std::mutex> hold(gHeldLock);
  for (BufferedOutput* output : heldOutputs()) output->flushBuffered();
  heldOutputs().clear();
}

}  // namespace

OutputBatch::OutputBatch() { ++tBatchDepth; }

OutputBatch::~OutputBatch() {
  if (--tBatchDepth != 0) return;
  flushHeldOutputs();
  std::fflush(stdout);
}

bool inOutputBatch() { return tBatchDepth > 0; }

void holdBufferedOutput(BufferedOutput* output) {
  std::lock_guard<std::mutex> hold(gHeldLock);
  heldOutputs().insert(output);
}

void leaveBufferedOutput(BufferedOutput* output) {
  std::lock_guard<std::mutex> hold(gHeldLock);
  heldOutputs().erase(output);
}
