// Operator actions and readings for tests.
#include <SWTest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QWidget>

#include "Controls.h"
#include "Dispatch.h"
#include "Keys.h"
#include "TestHooks.h"

using namespace gantrel;

namespace gantrel {

// Lets tests act as the operator and read back what the controls hold. Replaceable hooks answer
// for message boxes, file choice, pop-up menus and modal dialogs; each is a function-local static
// returned by reference, so the setter and the code that asks share one instance. Click, TypeText
// and SetPos look up the node and hand it to the User functions, while the readings go through
// ReadState and look at the stored ControlState, not the widget. An action whose target is not
// found does nothing.
std::function<int(const SWTest::MessageBoxCall&)>& MessageBoxHook() {
  static std::function<int(const SWTest::MessageBoxCall&)> hook;
  return hook;
}

std::function<std::optional<std::string>(const SWTest::OpenFileCall&)>& OpenFileHook() {
  static std::function<std::optional<std::string>(const SWTest::OpenFileCall&)> hook;
  return hook;
}

std::function<DWORD(const std::vector<DWORD>&)>& PopupMenuHook() {
  static std::function<DWORD(const std::vector<DWORD>&)> hook;
  return hook;
}

std::function<void(HWND, DWORD)>& ModalDialogHook() {
  static std::function<void(HWND, DWORD)> hook;
  return hook;
}

}  // namespace gantrel

namespace SWTest {
namespace {

// Id 0 means the window itself in the readings; Click, TypeText and SetPos call FindItem directly
// and do not have this shortcut.
NodePtr Target(HWND window, DWORD id) { return id == 0 ? Find(window) : FindItem(window, id); }

// Returns none when nothing is found. The reader runs under the state's lock, so it must hand back
// a copy and keep no reference to the state.
template <typename Value, typename Read>
Value ReadState(HWND window, DWORD id, Value none, Read read) {
  NodePtr node = Target(window, id);
  if (!node) return none;
  std::lock_guard guard(node->state->lock);
  return read(*node->state);
}

}  // namespace

void SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler) { MessageBoxHook() = std::move(handler); }

void SetOpenFileHandler(std::function<std::optional<std::string>(const OpenFileCall&)> handler) {
  OpenFileHook() = std::move(handler);
}

// An empty handler makes dwTrack show the real menu again.
void SetPopupMenuHandler(std::function<DWORD(const std::vector<DWORD>&)> handler) {
  PopupMenuHook() = std::move(handler);
}

void SetModalDialogHandler(std::function<void(HWND, DWORD)> handler) { ModalDialogHook() = std::move(handler); }

// The qualifier is needed: the plain name would call this function again without end.
bool RunPosted(int timeoutMs) { return gantrel::RunPosted(timeoutMs); }

void Click(HWND hWindow, DWORD dwId) {
  if (NodePtr node = FindItem(hWindow, dwId)) UserClick(*node);
}

void TypeText(HWND hWindow, DWORD dwId, const std::string& text) {
  if (NodePtr node = FindItem(hWindow, dwId)) UserSetText(*node, QString::fromStdString(text));
}

void SetPos(HWND hWindow, DWORD dwId, int pos) {
  if (NodePtr node = FindItem(hWindow, dwId)) UserSetPos(*node, pos);
}

void PressKey(HWND hControl, WORD wVirtualKey, bool shift, bool control) {
  NodePtr node = Find(hControl);
  if (!node || !node->widget) return;
  Qt::KeyboardModifiers modifiers;
  if (shift) modifiers |= Qt::ShiftModifier;
  if (control) modifiers |= Qt::ControlModifier;
  // Sent straight to the widget whether or not it has focus, as a press with no release and no
  // text.
  QKeyEvent press(QEvent::KeyPress, QtKey(wVirtualKey), modifiers);
  QCoreApplication::sendEvent(node->widget, &press);
}

void Focus(HWND hWindow, DWORD dwId) {
  NodePtr node = Target(hWindow, dwId);
  if (!node || !node->widget) return;
  QWidget* window = node->widget->window();
  window->activateWindow();
  for (int i = 0; i < 100 && !window->isActiveWindow(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  node->widget->setFocus(Qt::MouseFocusReason);
  gantrel::RunPosted(5000);
}

void MouseClick(HWND hWindow, DWORD dwId) {
  NodePtr node = Target(hWindow, dwId);
  if (!node || !node->widget) return;
  QWidget* widget = node->widget;
  QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QPointF global = widget->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
  gantrel::RunPosted(5000);
}

void Close(HWND hWindow) {
  NodePtr node = Find(hWindow);
  if (node && node->widget) node->widget->close();
}

void TriggerCommand(HWND hWindow, DWORD dwCommand) {
  NodePtr node = Find(hWindow);
  if (!node || !node->widget) return;
  for (QAction* action : node->widget->findChildren<QAction*>()) {
    // Validity is checked because an action without data would read as command 0. A menu action
    // and an accelerator can carry the same command, so the search stops at the first enabled one.
    if (action->data().isValid() && action->data().toUInt() == dwCommand && action->isEnabled()) {
      action->trigger();
      return;
    }
  }
}

bool IsCursorBusy() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor;
}

std::vector<ToolButton> ToolButtons(HWND hWindow) {
  std::vector<ToolButton> buttons;
  NodePtr node = Find(hWindow);
  if (!node || !node->widget) return buttons;
  for (QToolBar* bar : node->widget->findChildren<QToolBar*>()) {
    for (QAction* action : bar->actions()) {
      if (!action->data().isValid()) continue;
      QImage image = action->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
      std::vector<unsigned> pixels;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
      }
      buttons.push_back({action->data().toUInt(), action->toolTip().toStdString(), std::move(pixels)});
    }
  }
  return buttons;
}

std::string Text(HWND hWindow, DWORD dwId) {
  return ReadState(hWindow, dwId, std::string(), [&](const ControlState& s) {
    NodePtr node = Target(hWindow, dwId);
    // value() gives an empty string when pos is outside the list, for example -1.
    if (node->control == SWC_COMBOBOX) return s.items.value(s.pos).toStdString();
    return s.text.toStdString();
  });
}

bool IsChecked(HWND hWindow, DWORD dwId) {
  return ReadState(hWindow, dwId, false, [](const ControlState& s) { return s.check == BST_CHECKED; });
}

bool IsEnabled(HWND hWindow, DWORD dwId) {
  return ReadState(hWindow, dwId, false, [](const ControlState& s) { return s.enabled; });
}

bool IsVisible(HWND hWindow, DWORD dwId) {
  return ReadState(hWindow, dwId, false, [](const ControlState& s) { return s.visible; });
}

int Pos(HWND hWindow, DWORD dwId) {
  return ReadState(hWindow, dwId, -1, [](const ControlState& s) { return s.pos; });
}

std::vector<std::string> Items(HWND hWindow, DWORD dwId) {
  return ReadState(hWindow, dwId, std::vector<std::string>(), [](const ControlState& s) {
    std::vector<std::string> items;
    for (const QString& item : s.items) items.push_back(item.toStdString());
    return items;
  });
}

}  // namespace SWTest
