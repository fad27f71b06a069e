// Handles of windows and controls: every window and control is a node in one
// registry, addressed by a handle that is never reused, so that a call for a
// window already closed finds nothing and is dropped.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <SWResources.h>
#include <winuser.h>

class SWObject;
class QEventLoop;

namespace gantrel {

// The state of a control that any thread may read: worker threads are answered
// from here instead of waiting for the GUI thread.
struct ControlState {
  mutable std::mutex lock;
  QString text;
  DWORD check = 0;
  bool enabled = true;
  bool visible = true;
  int pos = 0;
  int min = 0;
  int max = 100;
  QStringList items;  // entries of a combo box
};

enum class NodeKind { MainWindow, Dialog, Control };

struct Node {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // the window a control belongs to, or a window's parent
  DWORD id = 0;           // control id
  NodeKind kind = NodeKind::Control;
  SWControlKind control = SWC_STATIC;
  DWORD style = 0;
  SWObject* object = nullptr;  // receives the messages sent to this handle
  std::function<LRESULT(UINT, WPARAM, LPARAM)> proc;  // or this, for a window without an object
  std::shared_ptr<ControlState> state = std::make_shared<ControlState>();

  mutable std::mutex itemsLock;
  std::map<DWORD, HWND> items;  // control id -> handle (windows), under itemsLock

  // GUI thread only.
  QPointer<QWidget> widget;
  std::vector<HWND> children;    // controls and child windows, in creation order
  std::vector<std::pair<int, std::function<void()>>> binders;  // run before a notification
  int radioGroup = 0;
  HWND buddy = nullptr;       // the edit an up-down drives
  QEventLoop* loop = nullptr; // a modal dialog's loop
};

using NodePtr = std::shared_ptr<Node>;

// Thread-safe registry.
HWND Register(const NodePtr& node);
NodePtr Find(HWND hwnd);
void Unregister(HWND hwnd);

// The control with this id in a window, or null; any thread.
NodePtr FindItem(HWND window, DWORD id);
void AddItem(Node& window, DWORD id, HWND control);

}  // namespace gantrel
