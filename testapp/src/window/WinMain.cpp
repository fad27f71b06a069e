// The program entry: one instance at a time, the main window and its loop.
#include <CTMainWindow.h>

#include <KorvetResources.h>

#define ICC_SIZE 8u
#define ICC_CLASSES 0x40FFu

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int nCmdShow) {
  RegisterKorvetResources();
  SWMutex mutex(KORVET_MUTEX_NAME);
  if (mutex.dwCreate(0) == ERROR_ALREADY_EXISTS) return 0;
  INITCOMMONCONTROLSEX controls = {ICC_SIZE, ICC_CLASSES};
  InitCommonControlsEx(&controls);
  auto pWindow = std::make_unique<CTMainWindow>(hInstance, hPrevInstance, hInstance, nCmdShow, 0);
  if (pWindow->dwCreate(1, 0, 0) == 0) pWindow->dwDispatchLoop();
  pWindow.reset();
  return 0;
}
