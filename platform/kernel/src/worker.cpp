// The system worker thread: work that must run at PASSIVE_LEVEL outside the caller,
// such as a CLOSE due when the last request of a closed handle completes at DISPATCH_LEVEL.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel.h"

namespace qk {
namespace {

struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool started = false;
};

Worker& TheWorker() {
  static Worker* worker = new Worker;
  return *worker;
}

void Run() {
  Worker& w = TheWorker();
  std::unique_lock lock(w.mutex);
  for (;;) {
    w.wake.wait(lock, [&] { return !w.queue.empty(); });
    auto fn = std::move(w.queue.front());
    w.queue.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace

void WorkerQueue(std::function<void()> fn) {
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  w.queue.push_back(std::move(fn));
  if (!w.started) {
    w.started = true;
    std::thread(Run).detach();
  }
  w.wake.notify_one();
}

}  // namespace qk
