// The Win32 window calls over the handle registry.
#include <QWidget>

#include <SWResources.h>
#include <winuser.h>

#include "Controls.h"
#include "Dispatch.h"
#include "Text.h"
#include "Windows.h"

using namespace gantrel;

namespace {

// Implements Win32 window, dialog item and string calls on top of the handle registry. A call
// looks its handle up, then reads the node's state under the state lock or passes the change to
// the helper that carries it out. Queries therefore do not touch the widget. Dialog item calls
// first turn the item id into a handle or node and then work like the plain window calls.
QString StateText(HWND hwnd) {
  NodePtr node = Find(hwnd);
  if (!node) return {};
  std::lock_guard guard(node->state->lock);
  return node->state->text;
}

}  // namespace

BOOL PostMessageW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!Find(hWnd)) return FALSE;
  // The arguments are captured by value, so anything lParam points to must live until the message
  // is delivered. TRUE means queued, not handled.
  Post([=] { Deliver(hWnd, uMsg, wParam, lParam); });
  return TRUE;
}

// Off the GUI thread a sent message is posted: a worker never waits for the GUI thread.
LRESULT SendMessageW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (OnGuiThread()) return Deliver(hWnd, uMsg, wParam, lParam);
  PostMessageW(hWnd, uMsg, wParam, lParam);
  // The handler's result is not known here, so an off-thread caller gets 0.
  return 0;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }

BOOL DestroyWindow(HWND hWnd) {
  if (!Find(hWnd)) return FALSE;
  // The closure holds the handle rather than the node, and DestroyNode looks it up again, so a
  // window that has gone by then is simply skipped.
  RunOn(hWnd, [hWnd](Node&) { DestroyNode(hWnd); });
  return TRUE;
}

HWND GetParent(HWND hWnd) {
  NodePtr node = Find(hWnd);
  return node ? node->parent : nullptr;
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  NodePtr item = FindItem(hDlg, static_cast<DWORD>(nIDDlgItem));
  return item ? item->hwnd : nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  NodePtr node = Find(hWnd);
  return node ? static_cast<int>(node->id) : 0;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  NodePtr node = Find(hWnd);
  if (!node) return FALSE;
  bool wasDisabled;
  {
    std::lock_guard guard(node->state->lock);
    // The result is the former state, as in Win32: FALSE can mean either an unknown handle or a
    // window that was enabled. The inner block releases the lock before SetControlEnabled runs.
    wasDisabled = !node->state->enabled;
  }
  SetControlEnabled(hWnd, bEnable != 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  NodePtr node = Find(hWnd);
  if (!node) return FALSE;
  std::lock_guard guard(node->state->lock);
  return node->state->enabled;
}

HWND SetFocus(HWND hWnd) {
  RunOn(hWnd, [](Node& n) {
    if (n.widget) n.widget->setFocus();
  });
  // The previously focused window is not reported.
  return nullptr;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!Find(hWnd)) return FALSE;
  SetControlText(hWnd, FromWide(lpString));
  return TRUE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) { return ToWide(StateText(hWnd), lpString, nMaxCount); }

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  return SetWindowTextW(GetDlgItem(hDlg, nIDDlgItem), lpString);
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  return static_cast<UINT>(GetWindowTextW(GetDlgItem(hDlg, nIDDlgItem), lpString, cchMax));
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND button = GetDlgItem(hDlg, nIDButton);
  if (!button) return FALSE;
  SetControlCheck(button, uCheck);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  NodePtr item = FindItem(hDlg, static_cast<DWORD>(nIDButton));
  if (!item) return BST_UNCHECKED;
  std::lock_guard guard(item->state->lock);
  return item->state->check;
}

int LoadStringW(HINSTANCE, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  const char* text = SWFindString(uID);
  if (!text) {
    // A missing string still leaves an empty, terminated buffer, so the caller does not read stale
    // text.
    if (lpBuffer && cchBufferMax > 0) lpBuffer[0] = 0;
    return 0;
  }
  return ToWide(QString::fromUtf8(text), lpBuffer, cchBufferMax);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  EnsureApplication();
  // The structure's contents are not read; the result only tells whether a pointer was passed.
  return picce != nullptr;
}
