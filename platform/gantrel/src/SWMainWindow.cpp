// The main window over QMainWindow.
#include <SWMainWindow.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Dispatch.h"
#include "Windows.h"

using namespace gantrel;

// Builds the top-level window, lets dwOnCreate fill it or refuse it, and then runs its event loop,
// taking resources from hResInstance when one is given and from hInstance otherwise.
SWMainWindow::SWMainWindow(HINSTANCE hInstance, HINSTANCE, HINSTANCE hResInstance, int nCmdShow, DWORD)
    : m_nCmdShow(nCmdShow) {
  m_hInstance = hResInstance ? hResInstance : hInstance;
}

DWORD SWMainWindow::dwCreate(DWORD dwShow, DWORD, DWORD) {
  NodePtr node = CreateMainWindow(this);
  _AttachWindow(node->hwnd, TRUE);
  node->widget->resize(800, 600);
  DWORD result = dwOnCreate();
  if (result != 0) {
    DestroyNode(node->hwnd);
    return result;
  }
  // dwOnCreate may already have closed the window, so the handle is looked up again before
  // showing.
  if (dwShow && m_nCmdShow != 0 && Find(node->hwnd)) node->widget->show();
  return 0;
}

DWORD SWMainWindow::dwDispatchLoop() {
  NodePtr node = Find(m_hWnd);
  if (!node) return 0;
  QEventLoop loop;
  node->loop = &loop;
  loop.exec();
  // The loop lives on this stack frame, so the node must not keep its address.
  node->loop = nullptr;
  return 0;
}

void SWMainWindow::GetScreenSize(int* pcx, int* pcy) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QSize size = screen ? screen->size() : QSize(1024, 768);
  if (pcx) *pcx = size.width();
  if (pcy) *pcy = size.height();
}
