// Message boxes with UTF-8 texts; MessageBoxW takes UTF-16. On the GUI thread
// the box is modal and its answer is given back. From another thread a box with
// the OK button alone is shown without waiting and IDOK is given at once; a
// box that asks a question cannot be answered there without blocking, so it is
// not shown and 0 is given.
#pragma once

#include <winuser.h>

int SWMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT uType);
