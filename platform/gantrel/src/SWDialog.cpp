// Dialogs from templates, modal and modeless.
#include <SWDialog.h>

#include <QEventLoop>
#include <QWidget>

#include "Dispatch.h"
#include "TestHooks.h"
#include "Windows.h"

using namespace gantrel;

// Builds a dialog's window from its registered template and, for a modal one, waits in a local
// event loop. The constructor only stores its arguments; dwCreate makes the window, lets
// dwOnCreate fill it and then shows it. A modal dwCreate returns the result given to EndDialog, a
// modeless one that of dwOnCreate.
SWDialog::SWDialog(HINSTANCE hInstance, SWObject* pParent, DWORD dwDialogId, DWORD dwFlags)
    : m_dwDialogId(dwDialogId), m_dwFlags(dwFlags) {
  m_hInstance = hInstance;
  m_pParent = pParent;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
}

DWORD SWDialog::dwCreate() {
  const SWDialogTemplate* dialog = SWFindDialog(m_dwDialogId);
  if (!dialog) return ERROR_RESOURCE_NAME_NOT_FOUND_SW;
  NodePtr node = CreateDialog(this, m_hParentWnd, *dialog, blIsModal());
  _AttachWindow(node->hwnd, TRUE);
  DWORD result = dwOnCreate();
  // dwOnCreate may already have ended the dialog. The local node pointer keeps the node readable
  // after it has left the registry, but nothing may be shown or waited for any more.
  if (!Find(node->hwnd)) return blIsModal() ? m_dwResult : result;
  node->widget->show();
  node->widget->raise();
  if (!blIsModal()) return result;
  QEventLoop loop;
  node->loop = &loop;
  if (ModalDialogHook()) {
    // Queued, so the hook runs once the loop below is turning and can end the dialog from inside
    // it. The hook is tested again because it may have been removed by then.
    QMetaObject::invokeMethod(
        &loop, [hwnd = node->hwnd, id = m_dwDialogId] { if (ModalDialogHook()) ModalDialogHook()(hwnd, id); },
        Qt::QueuedConnection);
  }
  loop.exec();
  // The loop is a local variable, so the node must not keep its address beyond this call.
  node->loop = nullptr;
  return m_dwResult;
}

DWORD SWDialog::dwOnCommand(HWND, DWORD, HWND, DWORD) { return 0; }

DWORD SWDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_COMMAND) return dwOnCommand(m_hWnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
  return SWObject::dwMessageHandler(uMsg, wParam, lParam);
}

void SWDialog::EndDialog(DWORD dwResult) {
  // Stored before the window goes, since destroying it can lead to dwCreate returning this value.
  m_dwResult = dwResult;
  DestroyWindow(m_hWnd);
}
