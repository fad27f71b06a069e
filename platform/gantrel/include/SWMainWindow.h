// SWMainWindow: the program's top-level window and its message loop.
#pragma once

#include <SWObject.h>

class SWMainWindow : public SWObject {
 public:
  SWMainWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, HINSTANCE hResInstance, int nCmdShow, DWORD dwReserved);

  // Creates the window and runs dwOnCreate; 0 once the window exists. A non-zero
  // dwOnCreate result destroys the window and is given back.
  DWORD dwCreate(DWORD dwShow, DWORD dwReserved1, DWORD dwReserved2);
  // Runs the message loop until the window is destroyed.
  DWORD dwDispatchLoop();

  static void GetScreenSize(int* pcx, int* pcy);

 private:
  int m_nCmdShow;
};
