// Posting to the GUI thread and message delivery.
#include "Dispatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <mutex>

#include <SWObject.h>

#include "Windows.h"

namespace gantrel {
namespace {

std::atomic<long> g_pending{0};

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

void Post(std::function<void()> work) {
  if (!QCoreApplication::instance()) return;
  ++g_pending;
  QMetaObject::invokeMethod(
      Dispatcher(),
      [work = std::move(work)] {
        work();
        --g_pending;
      },
      Qt::QueuedConnection);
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
