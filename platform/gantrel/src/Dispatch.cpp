// Posting to the GUI thread and message delivery.
#include "Dispatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>

#include <SWObject.h>

#include "Windows.h"

namespace gantrel {
namespace {

std::atomic<long> g_pending{0};

// Posted work waits in a queue of ours; Qt's event queue only carries the call
// that drains it. The lock also orders the work's data between the threads.
struct WorkQueue {
  std::mutex lock;
  std::deque<std::function<void()>> work;
  bool drainPosted = false;
};

WorkQueue& Queue() {
  static WorkQueue queue;
  return queue;
}

QObject* Dispatcher() {
  static QObject* dispatcher = [] {
    auto* object = new QObject;
    object->moveToThread(QCoreApplication::instance()->thread());
    return object;
  }();
  return dispatcher;
}

}  // namespace

void EnsureApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "quill";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    Dispatcher();
  });
}

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

namespace {

void PostDrain();

// Runs the oldest piece of work. While more waits, the next drain is posted
// before the work runs, so that a modal loop inside the work keeps draining.
void Drain() {
  WorkQueue& queue = Queue();
  std::function<void()> work;
  bool more;
  {
    std::lock_guard guard(queue.lock);
    if (queue.work.empty()) {
      queue.drainPosted = false;
      return;
    }
    work = std::move(queue.work.front());
    queue.work.pop_front();
    more = !queue.work.empty();
    queue.drainPosted = more;
  }
  if (more) PostDrain();
  work();
  --g_pending;
}

void PostDrain() { QMetaObject::invokeMethod(Dispatcher(), [] { Drain(); }, Qt::QueuedConnection); }

}  // namespace

void Post(std::function<void()> work) {
  if (!QCoreApplication::instance()) return;
  WorkQueue& queue = Queue();
  {
    std::lock_guard guard(queue.lock);
    ++g_pending;
    queue.work.push_back(std::move(work));
    if (queue.drainPosted) return;
    queue.drainPosted = true;
  }
  PostDrain();
}

void RunOn(HWND hwnd, std::function<void(Node&)> work) {
  if (OnGuiThread()) {
    if (NodePtr node = Find(hwnd)) work(*node);
    return;
  }
  Post([hwnd, work = std::move(work)] {
    if (NodePtr node = Find(hwnd)) work(*node);
  });
}

LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  NodePtr node = Find(hwnd);
  if (!node) return 0;
  if (node->object) return static_cast<LRESULT>(node->object->dwMessageHandler(msg, wParam, lParam));
  if (node->proc) return node->proc(msg, wParam, lParam);
  return DefaultMessage(*node, msg, wParam, lParam);
}

bool RunPosted(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (g_pending.load() == 0) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (g_pending.load() == 0) return true;
    }
  } while (timer.elapsed() < timeoutMs);
  return false;
}

}  // namespace gantrel
