// Main windows and dialogs as Qt widgets.
#include "Windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>

#include <SWObject.h>

#include "Controls.h"
#include "Dispatch.h"
#include "Metrics.h"

namespace gantrel {
namespace {

// A top-level window tells its object when it becomes active or inactive, as
// Win32's WM_ACTIVATE does. The kind of an activation is decided once the events
// that came with it have run: a mouse press on the window among them makes it
// WA_CLICKACTIVE. A press on an inactive window activates it and tells the object
// at once, before the press reaches the control under the mouse, as in Win32.
class Activation {
 public:
  explicit Activation(HWND hwnd) : hwnd_(hwnd) {}

  void Changed(QWidget* window) {
    if (!window->isActiveWindow()) {
      pending_ = false;
      Tell(WA_INACTIVE);
      return;
    }
    if (toldByClick_) {
      toldByClick_ = false;
      return;
    }
    pending_ = true;
    QMetaObject::invokeMethod(
        window,
        [this] {
          if (pending_) Tell(WA_ACTIVE);
        },
        Qt::QueuedConnection);
  }

  void Pressed(QWidget* window) {
    if (pending_) {
      Tell(WA_CLICKACTIVE);
      return;
    }
    if (window->isActiveWindow() || toldByClick_) return;
    toldByClick_ = true;
    Tell(WA_CLICKACTIVE);
    window->activateWindow();
  }

 private:
  void Tell(WORD kind) {
    pending_ = false;
    Deliver(hwnd_, WM_ACTIVATE, kind, 0);
  }

  HWND hwnd_;
  bool pending_ = false;
  bool toldByClick_ = false;
};

// Finds the top-level window of a mouse press, for all windows of the program.
class PressWatcher : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Closing from the title bar is WM_CLOSE: the object decides.
class MainWindowWidget : public QMainWindow {
 public:
  explicit MainWindowWidget(HWND hwnd) : activation(hwnd), hwnd_(hwnd) {}

  Activation activation;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    Deliver(hwnd_, WM_CLOSE, 0, 0);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::ActivationChange) activation.Changed(this);
    QMainWindow::changeEvent(event);
  }

 private:
  HWND hwnd_;
};

// Escape is IDCANCEL and the title bar's close is WM_CLOSE, as in a Win32 dialog.
class DialogWidget : public QDialog {
 public:
  DialogWidget(QWidget* parent, HWND hwnd) : QDialog(parent), activation(hwnd), hwnd_(hwnd) {}

  Activation activation;

  // Does not call QDialog::reject, so the dialog stays up until the command's handler ends it.
  void reject() override { Deliver(hwnd_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    Deliver(hwnd_, WM_CLOSE, 0, 0);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::ActivationChange && isWindow()) activation.Changed(this);
    QDialog::changeEvent(event);
  }

 private:
  HWND hwnd_;
};

bool PressWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    QWidget* window = static_cast<QWidget*>(watched)->window();
    if (auto* dialog = dynamic_cast<DialogWidget*>(window)) dialog->activation.Pressed(window);
    if (auto* main = dynamic_cast<MainWindowWidget*>(window)) main->activation.Pressed(window);
  }
  return QObject::eventFilter(watched, event);
}

void WatchPresses() {
  static PressWatcher* watcher = [] {
    auto* w = new PressWatcher;
    QCoreApplication::instance()->installEventFilter(w);
    return w;
  }();
  (void)watcher;
}

void DestroyTree(HWND hwnd, bool deleteWidget) {
  NodePtr node = Find(hwnd);
  if (!node) return;
  // Unregistering first means lookups by this handle fail while the children go; the local NodePtr
  // keeps the node alive.
  Unregister(hwnd);
  // Child widgets sit under the parent's widget and are deleted with it, so only the top one asks
  // for deletion.
  for (HWND child : node->children) DestroyTree(child, false);
  // Lets a modal loop waiting on this window return.
  if (node->loop) node->loop->quit();
  if (node->widget) {
    node->widget->hide();
    // Deferred because destruction can start inside one of the widget's own events, such as
    // closeEvent.
    if (deleteWidget) node->widget->deleteLater();
  }
}

}  // namespace

NodePtr CreateMainWindow(SWObject* object) {
  auto node = std::make_shared<Node>();
  node->kind = NodeKind::MainWindow;
  node->object = object;
  Register(node);
  WatchPresses();
  auto* widget = new MainWindowWidget(node->hwnd);
  widget->setCentralWidget(new QWidget(widget));
  node->widget = widget;
  return node;
}

NodePtr CreateDialog(SWObject* object, HWND parent, const SWDialogTemplate& dialog, bool modal) {
  auto node = std::make_shared<Node>();
  node->kind = NodeKind::Dialog;
  node->parent = parent;
  node->object = object;
  node->id = dialog.id;
  node->state->text = QString::fromUtf8(dialog.caption ? dialog.caption : "");
  Register(node);
  NodePtr parentNode = Find(parent);
  QWidget* parentWidget = parentNode ? ClientWidget(*parentNode) : nullptr;
  WatchPresses();
  auto* widget = new DialogWidget(parentWidget, node->hwnd);
  if (dialog.style & SWD_CHILD) {
    widget->setWindowFlags(Qt::Widget);
    widget->setGeometry(ScaleRect(dialog.x, dialog.y, dialog.cx, dialog.cy));
  } else {
    widget->setFixedSize(ScaleX(dialog.cx), ScaleY(dialog.cy));
    widget->setWindowTitle(node->state->text);
    if (modal) widget->setWindowModality(Qt::ApplicationModal);
  }
  node->widget = widget;
  if (parentNode) parentNode->children.push_back(node->hwnd);
  int group = 0;
  SWControlKind previous = SWC_STATIC;
  for (const SWControlTemplate& row : dialog.controls) {
    if (row.kind == SWC_RADIO && (previous != SWC_RADIO || (row.style & SWS_GROUP))) ++group;
    CreateControl(*node, row, row.kind == SWC_RADIO ? group : 0);
    previous = row.kind;
  }
  return node;
}

void DestroyNode(HWND hwnd) {
  NodePtr node = Find(hwnd);
  if (!node) return;
  NodePtr parent = Find(node->parent);
  DestroyTree(hwnd, true);
  if (!parent) return;
  // The parent must forget the handle in both its child list and its id map, or later lookups
  // would give a dead handle.
  std::erase(parent->children, hwnd);
  std::lock_guard guard(parent->itemsLock);
  std::erase_if(parent->items, [hwnd](const auto& item) { return item.second == hwnd; });
}

LRESULT DefaultMessage(Node& node, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      // With an object the window closes only if dwClose brings that about; without one it is
      // destroyed at once.
      if (node.object) return node.object->dwClose();
      DestroyNode(node.hwnd);
      return 0;
    case WM_SETTEXT:
      // lParam must point to NUL-terminated UTF-16 text.
      SetControlText(node.hwnd, QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)));
      return TRUE;
    default:
      return 0;
  }
}

QWidget* ClientWidget(Node& window) {
  // QMainWindow lays its tool bars out around the central widget, so children placed there do not
  // overlap them.
  if (auto* main = qobject_cast<QMainWindow*>(window.widget.data())) return main->centralWidget();
  return window.widget;
}

}  // namespace gantrel
