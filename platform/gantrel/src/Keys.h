// Qt keys as Win32 virtual keys, and the modifier state GetKeyState reports.
#pragma once

#include <Qt>

#include <winuser.h>

namespace gantrel {

WORD VirtualKey(int qtKey);
int QtKey(WORD virtualKey);

// Holds the modifiers of the key event being handled for GetKeyState.
class KeyStateScope {
 public:
  explicit KeyStateScope(Qt::KeyboardModifiers modifiers);
  ~KeyStateScope();

 private:
  Qt::KeyboardModifiers previous_;
  bool hadPrevious_;
};

}  // namespace gantrel
