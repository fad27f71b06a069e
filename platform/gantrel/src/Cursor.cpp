// The program's cursor: the system arrow, or the wait cursor shown over all of
// its windows while it is busy on the GUI thread.
#include <QApplication>
#include <QCursor>

#include <winuser.h>

#include "Dispatch.h"

using namespace gantrel;

namespace {

HCURSOR g_current = nullptr;  // GUI thread

HCURSOR Arrow() { return reinterpret_cast<HCURSOR>(IDC_ARROW); }
HCURSOR Wait() { return reinterpret_cast<HCURSOR>(IDC_WAIT); }

}  // namespace

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (hInstance != nullptr) return nullptr;
  HCURSOR cursor = reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(lpCursorName));
  return cursor == Arrow() || cursor == Wait() ? cursor : nullptr;
}

HCURSOR SetCursor(HCURSOR hCursor) {
  if (!OnGuiThread()) return nullptr;
  HCURSOR previous = g_current ? g_current : Arrow();
  const bool wait = hCursor == Wait();
  if (wait && g_current != Wait()) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  if (!wait && g_current == Wait()) QApplication::restoreOverrideCursor();
  g_current = hCursor ? hCursor : Arrow();
  return previous;
}
