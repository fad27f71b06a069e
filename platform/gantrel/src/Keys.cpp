// Virtual keys and GetKeyState.
#include "Keys.h"

#include <QGuiApplication>
#include <optional>

namespace gantrel {
namespace {

// Translates key codes between Qt and Win32, by arithmetic for letters, digits and function keys
// and by one shared table for the rest; an unknown key gives 0. GetKeyState answers from the
// modifiers that a KeyStateScope has set on the calling thread, and asks Qt when no scope is
// active there.
thread_local std::optional<Qt::KeyboardModifiers> t_modifiers;

struct KeyPair {
  int qt;
  WORD vk;
};

constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},     {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Space, 0x20},      {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},        {Qt::Key_Insert, 0x2D},
    {Qt::Key_Home, 0x24},         {Qt::Key_End, 0x23},       {Qt::Key_PageUp, 0x21},      {Qt::Key_PageDown, 0x22},
};

}  // namespace

WORD VirtualKey(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
    return static_cast<WORD>(qtKey);
  }
  // F5 lies four past F1, so it becomes 0x70 + 4 = 0x74. QtKey reverses this for 0x70 to 0x87.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<WORD>(0x70 + (qtKey - Qt::Key_F1));
  for (const KeyPair& pair : kKeys) {
    if (pair.qt == qtKey) return pair.vk;
  }
  return 0;
}

int QtKey(WORD virtualKey) {
  if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) return virtualKey;
  if (virtualKey >= 0x70 && virtualKey < 0x70 + 24) return Qt::Key_F1 + (virtualKey - 0x70);
  // Two Qt keys share VK_RETURN; the first match wins, so it comes back as Key_Return and not
  // Key_Enter.
  for (const KeyPair& pair : kKeys) {
    if (pair.vk == virtualKey) return pair.qt;
  }
  return 0;
}

// Remembers whether a value was set as well as the value itself, so nested scopes unwind to the
// outer modifiers and the outermost one leaves none, which sends GetKeyState back to Qt.
KeyStateScope::KeyStateScope(Qt::KeyboardModifiers modifiers)
    : previous_(t_modifiers.value_or(Qt::NoModifier)), hadPrevious_(t_modifiers.has_value()) {
  t_modifiers = modifiers;
}

KeyStateScope::~KeyStateScope() {
  if (hadPrevious_) {
    t_modifiers = previous_;
  } else {
    t_modifiers.reset();
  }
}

}  // namespace gantrel

SHORT GetKeyState(int nVirtKey) {
  Qt::KeyboardModifiers modifiers = gantrel::t_modifiers.value_or(QGuiApplication::keyboardModifiers());
  bool down = (nVirtKey == VK_SHIFT && (modifiers & Qt::ShiftModifier)) ||
              (nVirtKey == VK_CONTROL && (modifiers & Qt::ControlModifier)) ||
              (nVirtKey == VK_MENU && (modifiers & Qt::AltModifier));
  // The high bit makes the SHORT negative, so both a sign test and a mask test see the key as
  // down. Keys other than Shift, Control and Alt read as up.
  return down ? static_cast<SHORT>(0x8000) : 0;
}
