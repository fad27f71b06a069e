#include "OutputBatch.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace {

thread_local int tBatchDepth = 0;

// Outputs with buffered bytes, made when the first is held and dropped when none is, so that
// nothing of it outlives the library. Flushing takes this lock, then each output's own; an
// output never takes this lock while holding its own.
std::mutex gHeldLock;
std::set<BufferedOutput*>* gHeld = nullptr;

void flushHeldOutputs() {
  std::lock_guard<std::mutex> hold(gHeldLock);
  if (gHeld == nullptr) return;
  for (BufferedOutput* output : *gHeld) output->flushBuffered();
  delete gHeld;
  gHeld = nullptr;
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
  if (gHeld == nullptr) gHeld = new std::set<BufferedOutput*>;
  gHeld->insert(output);
}

void leaveBufferedOutput(BufferedOutput* output) {
  std::lock_guard<std::mutex> hold(gHeldLock);
  if (gHeld == nullptr) return;
  gHeld->erase(output);
  if (!gHeld->empty()) return;
  delete gHeld;
  gHeld = nullptr;
}
