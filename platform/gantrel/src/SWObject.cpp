// SWObject: messages, child objects and the calls on a window's controls.
#include <SWObject.h>

#include <QWidget>
#include <algorithm>
#include <cstdarg>

#include "Controls.h"
#include "Dispatch.h"
#include "Images.h"
#include "Text.h"
#include "Windows.h"

using namespace gantrel;

namespace {

// Connects an object to its window through the handle m_hWnd, routes incoming messages to the
// overridable dwOn handlers, and keeps a list of child objects. Nodes are looked up again at each
// use instead of being stored, since a window can be destroyed while its object lives on. Children
// are linked both ways, by m_Children and m_pParent, and both ends must change together.
// EnableList reads item ids up to a terminating 0, so callers of EnableItems must end their list
// with one.
void EnableList(HWND window, bool enable, va_list ids) {
  for (int id = va_arg(ids, int); id != 0; id = va_arg(ids, int)) {
    if (NodePtr item = FindItem(window, static_cast<DWORD>(id))) SetControlEnabled(item->hwnd, enable);
  }
}

}  // namespace

// Derived constructors may create widgets, and Qt needs its application object before the first
// one.
SWObject::SWObject() { EnsureApplication(); }

SWObject::~SWObject() {
  // Both links are cut first, so neither the parent nor a surviving child keeps a pointer to this
  // object. Children are not deleted here; _DestroyAllChildObjects does that.
  if (m_pParent) m_pParent->_DetachChildObject(this);
  for (SWObject* child : m_Children) child->m_pParent = nullptr;
  NodePtr node = Find(m_hWnd);
  if (!node) return;
  if (node->object == this) node->object = nullptr;
  if (m_blOwnsWindow) {
    // The handle is copied so that the lambda does not reach back into this object.
    HWND hwnd = m_hWnd;
    RunOn(hwnd, [hwnd](Node&) { DestroyNode(hwnd); });
  }
}

void SWObject::Enable() { SetControlEnabled(m_hWnd, true); }
void SWObject::Disable() { SetControlEnabled(m_hWnd, false); }

void SWObject::EnableItem(DWORD dwId, DWORD dwEnable) {
  if (NodePtr item = FindItem(m_hWnd, dwId)) SetControlEnabled(item->hwnd, dwEnable != 0);
}

// The cast picks the DWORD overload; a bare bool would promote to int and call this BOOL overload
// again without end.
void SWObject::EnableItem(DWORD dwId, BOOL blEnable) { EnableItem(dwId, static_cast<DWORD>(blEnable != 0)); }

void SWObject::EnableItems(DWORD dwEnable, ...) {
  va_list ids;
  va_start(ids, dwEnable);
  EnableList(m_hWnd, dwEnable != 0, ids);
  va_end(ids);
}

void SWObject::EnableItems(BOOL blEnable, ...) {
  va_list ids;
  va_start(ids, blEnable);
  EnableList(m_hWnd, blEnable != 0, ids);
  va_end(ids);
}

DWORD SWObject::dwClose() {
  if (!Find(m_hWnd)) return 0;
  // A nonzero result from dwOnClose refuses the close and is passed back to the caller.
  DWORD result = dwOnClose();
  if (result == 0) {
    HWND hwnd = m_hWnd;
    RunOn(hwnd, [hwnd](Node&) { DestroyNode(hwnd); });
  }
  return result;
}

DWORD SWObject::dwOnCreate() { return 0; }
DWORD SWObject::dwOnClose() { return 0; }
DWORD SWObject::dwOnCommand(DWORD, LPARAM) { return 0; }
DWORD SWObject::dwOnNotify(NMHDR*) { return 0; }

DWORD SWObject::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_COMMAND:
      // Only the low word reaches the handler: wParam 0x00010005 gives command 5, and the high
      // word is dropped.
      return dwOnCommand(LOWORD(wParam), lParam);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // A handler may detach or delete children, so the loop walks a copy and calls a child only
      // if the live list still holds it. Until then the pointer is compared, not followed.
      std::vector<SWObject*> children = m_Children;
      for (SWObject* child : children) {
        if (std::find(m_Children.begin(), m_Children.end(), child) != m_Children.end()) child->dwOnNotify(header);
      }
      return dwOnNotify(header);
    }
    default: {
      NodePtr node = Find(m_hWnd);
      return node ? static_cast<DWORD>(DefaultMessage(*node, uMsg, wParam, lParam)) : 0;
    }
  }
}

void SWObject::_AttachChildObject(SWObject* pChild) {
  if (!pChild || std::find(m_Children.begin(), m_Children.end(), pChild) != m_Children.end()) return;
  m_Children.push_back(pChild);
  pChild->m_pParent = this;
}

void SWObject::_DetachChildObject(SWObject* pChild) {
  std::erase(m_Children, pChild);
  if (pChild && pChild->m_pParent == this) pChild->m_pParent = nullptr;
}

DWORD SWObject::dwReload() {
  for (SWObject* child : m_Children) child->dwReload();
  return 0;
}

void SWObject::_DestroyChildObject(SWObject* pChild) {
  if (std::find(m_Children.begin(), m_Children.end(), pChild) == m_Children.end()) return;
  // Detaching first clears m_pParent, so the child's destructor does not come back to this list.
  _DetachChildObject(pChild);
  delete pChild;
}

// Works from the back and reads the list again each time, since deleting one child may remove
// others.
void SWObject::_DestroyAllChildObjects() {
  while (!m_Children.empty()) _DestroyChildObject(m_Children.back());
}

BOOL SWObject::blIsWindow() const { return Find(m_hWnd) != nullptr; }

BOOL SWObject::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

BOOL SWObject::PostMessageToParent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(m_hParentWnd, uMsg, wParam, lParam);
}

LRESULT SWObject::SendMessageToParent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(m_hParentWnd, uMsg, wParam, lParam);
}

void SWObject::SetCaption(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  SetControlText(m_hWnd, FormatV(pszFormat, args));
  va_end(args);
}

void SWObject::SetCaptionW(const WCHAR* pwszCaption) { SetControlText(m_hWnd, FromWide(pwszCaption)); }

int SWObject::iGetCaption(WCHAR* pwszBuffer, int cch) const { return GetWindowTextW(m_hWnd, pwszBuffer, cch); }

int SWObject::iLoadString(UINT uId, WCHAR* pwszBuffer, int cch) const {
  return LoadStringW(m_hInstance, uId, pwszBuffer, cch);
}

void SWObject::SetIcon(DWORD dwIconId) {
  RunOn(m_hWnd, [dwIconId](Node& n) {
    if (n.widget) n.widget->setWindowIcon(QIcon(IconPixmap(dwIconId)));
  });
}

void SWObject::Show(BOOL blShow) {
  RunOn(m_hWnd, [blShow](Node& n) {
    if (n.widget) n.widget->setVisible(blShow != 0);
  });
}

// The :: reaches the window function; the plain name would find this method.
void SWObject::SetFocus() { ::SetFocus(m_hWnd); }

void SWObject::Move(int x, int y, int cx, int cy) {
  RunOn(m_hWnd, [=](Node& n) {
    if (n.widget) n.widget->setGeometry(x, y, cx, cy);
  });
}

void SWObject::GetSize(int* pcx, int* pcy) const {
  NodePtr node = OnGuiThread() ? Find(m_hWnd) : nullptr;
  // A default QSize reads -1 by -1, which is what callers get without a widget or off the GUI
  // thread.
  QSize size = node && node->widget ? node->widget->size() : QSize();
  if (pcx) *pcx = size.width();
  if (pcy) *pcy = size.height();
}

HWND SWObject::hGetItem(DWORD dwId) const {
  NodePtr item = FindItem(m_hWnd, dwId);
  return item ? item->hwnd : nullptr;
}

void SWObject::SetItemText(DWORD dwId, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QString text = FormatV(pszFormat, args);
  va_end(args);
  if (NodePtr item = FindItem(m_hWnd, dwId)) SetControlText(item->hwnd, text);
}

void SWObject::SetItemTextW(DWORD dwId, const WCHAR* pwszText) { SetDlgItemTextW(m_hWnd, static_cast<int>(dwId), pwszText); }

int SWObject::iGetItemText(DWORD dwId, WCHAR* pwszBuffer, int cch) const {
  return static_cast<int>(GetDlgItemTextW(m_hWnd, static_cast<int>(dwId), pwszBuffer, cch));
}

void SWObject::CheckItem(DWORD dwId, DWORD dwState) { CheckDlgButton(m_hWnd, static_cast<int>(dwId), dwState); }

DWORD SWObject::dwIsItemChecked(DWORD dwId) const { return IsDlgButtonChecked(m_hWnd, static_cast<int>(dwId)); }

BOOL SWObject::blIsItemEnabled(DWORD dwId) const { return IsWindowEnabled(hGetItem(dwId)); }

void SWObject::ShowItem(DWORD dwId, BOOL blShow) {
  if (NodePtr item = FindItem(m_hWnd, dwId)) SetControlVisible(item->hwnd, blShow != 0);
}

void SWObject::SetItemFocus(DWORD dwId) { ::SetFocus(hGetItem(dwId)); }

void SWObject::_AttachWindow(HWND hWnd, BOOL blOwnsWindow) {
  m_hWnd = hWnd;
  // Ownership decides whether ~SWObject destroys the window: SWMainWindow passes TRUE, while
  // SWSetupListView passes FALSE for a control it only found.
  m_blOwnsWindow = blOwnsWindow;
}
