// Drop-down lists and progress bars over their template controls.
#include <SWComboBox.h>

#include <cstdarg>

#include "Controls.h"
#include "Dispatch.h"
#include "Text.h"

using namespace gantrel;

namespace {

// Keeps the entries, selection and position of drop-down lists and progress bars in the shared
// ControlState and brings the widgets in line with it. List edits go through Change, which alters
// the state under its lock and then asks for a Refresh through RunOn; most getters go through
// Read, which only takes the lock. Since the state is already changed when Change returns, a
// following read sees the edit even if the widget has yet to be refreshed.
template <typename Edit>
DWORD Change(HWND control, Edit change) {
  NodePtr node = Find(control);
  if (!node) return CB_ERR_SW;
  DWORD result;
  {
    std::lock_guard guard(node->state->lock);
    result = change(*node->state, (node->style & SWS_SORT) != 0);
  }
  // Requested after the lock is released, since std::mutex is not recursive and Refresh works on
  // the same node. It is also requested when the edit was refused.
  RunOn(control, [](Node& n) { Refresh(n); });
  return result;
}

template <typename Reader>
DWORD Read(HWND control, Reader read) {
  NodePtr node = Find(control);
  if (!node) return CB_ERR_SW;
  std::lock_guard guard(node->state->lock);
  return read(*node->state);
}

}  // namespace

SWComboBox::SWComboBox(HINSTANCE hInstance, SWObject* pParent, DWORD dwId) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  _AttachWindow(GetDlgItem(m_hParentWnd, static_cast<int>(dwId)), FALSE);
}

DWORD SWComboBox::dwReset() {
  return Change(m_hWnd, [](ControlState& s, bool) {
    s.items.clear();
    // A position of -1 means that nothing is selected.
    s.pos = -1;
    return 0u;
  });
}

DWORD SWComboBox::dwInsertSringToEnd(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QString text = FormatV(pszFormat, args);
  va_end(args);
  // Capturing by reference is fine here, because Change calls the lambda before it returns.
  return Change(m_hWnd, [&](ControlState& s, bool sorted) {
    qsizetype at = s.items.size();
    if (sorted) {
      // Finds the first entry that sorts after the text, so equal texts keep their order of
      // insertion: "Fig" goes to position 1 between "apple" and "pear".
      at = 0;
      while (at < s.items.size() && QString::compare(s.items[at], text, Qt::CaseInsensitive) <= 0) ++at;
      // Keeps the same entry selected: with position 1 selected, an insert at 1 moves the
      // selection to 2. A position of -1 is below any index and stays.
      if (s.pos >= at) ++s.pos;
    }
    s.items.insert(at, text);
    return static_cast<DWORD>(at);
  });
}

DWORD SWComboBox::dwSelect(DWORD dwPosition) {
  return Change(m_hWnd, [&](ControlState& s, bool) {
    // A refused position leaves the old selection in place.
    if (dwPosition >= static_cast<DWORD>(s.items.size())) return CB_ERR_SW;
    s.pos = static_cast<int>(dwPosition);
    return 0u;
  });
}

DWORD SWComboBox::dwSelectString(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QString text = FormatV(pszFormat, args);
  va_end(args);
  return Change(m_hWnd, [&](ControlState& s, bool) {
    // The match is exact and case-sensitive, unlike the sorting, and the first of several equal
    // entries is taken.
    qsizetype at = s.items.indexOf(text);
    if (at < 0) return CB_ERR_SW;
    s.pos = static_cast<int>(at);
    return static_cast<DWORD>(at);
  });
}

DWORD SWComboBox::dwGetSelected() const {
  return Read(m_hWnd, [](const ControlState& s) { return s.pos < 0 ? CB_ERR_SW : static_cast<DWORD>(s.pos); });
}

DWORD SWComboBox::dwGetCount() const {
  return Read(m_hWnd, [](const ControlState& s) { return static_cast<DWORD>(s.items.size()); });
}

DWORD SWComboBox::dwGetItemString(DWORD dwPosition, WCHAR* pwszText, int cch) const {
  return Read(m_hWnd, [&](const ControlState& s) {
    if (dwPosition >= static_cast<DWORD>(s.items.size())) return CB_ERR_SW;
    return static_cast<DWORD>(ToWide(s.items[dwPosition], pwszText, cch));
  });
}

SWProgressBar::SWProgressBar(HINSTANCE hInstance, SWObject* pParent, DWORD dwId) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  _AttachWindow(GetDlgItem(m_hParentWnd, static_cast<int>(dwId)), FALSE);
}

void SWProgressBar::SetRange(int iMin, int iMax) { SetControlRange(m_hWnd, iMin, iMax); }
void SWProgressBar::SetPos(int iPos) { SetControlPos(m_hWnd, iPos); }

int SWProgressBar::iGetPos() const {
  // A negative position passes through DWORD and back unchanged. A control that is gone gives
  // CB_ERR_SW converted to int.
  return static_cast<int>(Read(m_hWnd, [](const ControlState& s) { return static_cast<DWORD>(s.pos); }));
}
