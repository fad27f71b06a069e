// Check boxes, radio groups, sliders, control groups and up-downs.
#include <SWBoundControls.h>

#include <cstdarg>

#include "Controls.h"
#include "Dispatch.h"
#include "Text.h"

using namespace gantrel;

namespace {

// Ties the controls of a window to fields of the program and to one another. Constructors find
// their controls by id in the parent's window; binders, which run before a notification, copy a
// control's state into its field, and dwReload carries the field back to the control. Positions,
// and the state of a single check box, are read from the shared ControlState under its lock, not
// from the widget. Groups take their ids as variable arguments that must end with 0.
std::vector<DWORD> ReadIds(DWORD first, va_list rest) {
  std::vector<DWORD> ids;
  // The closing 0 is the only sign of the end: without it va_arg would read past the arguments
  // passed. A first id of 0 gives an empty list.
  for (DWORD id = first; id != 0; id = static_cast<DWORD>(va_arg(rest, int))) ids.push_back(id);
  return ids;
}

DWORD StateCheck(HWND control) {
  NodePtr node = Find(control);
  if (!node) return BST_UNCHECKED;
  std::lock_guard guard(node->state->lock);
  return node->state->check;
}

int StatePos(HWND control) {
  NodePtr node = Find(control);
  if (!node) return 0;
  std::lock_guard guard(node->state->lock);
  return node->state->pos;
}

}  // namespace

SWCheckBox::SWCheckBox(SWObject* pParent, DWORD dwId, DWORD* pdwField) : m_pdwField(pdwField) {
  if (pParent) pParent->_AttachChildObject(this);
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  _AttachWindow(GetDlgItem(m_hParentWnd, static_cast<int>(dwId)), FALSE);
  if (m_pdwField) {
    // The field is refreshed before the notification is handled, so a handler can read the field
    // instead of asking the control. The field must outlive this object, or at least its binder.
    m_iBinder = AddBinder(m_hWnd, [this] { *m_pdwField = StateCheck(m_hWnd); });
  }
  // The field's value decides what is shown at first, not the template's; without a field the
  // control is left alone.
  dwReload();
}

// The binder captured this, so it has to go before the object does; otherwise the next
// notification would write through a dead pointer.
SWCheckBox::~SWCheckBox() { RemoveBinder(m_hWnd, m_iBinder); }

DWORD SWCheckBox::dwReload() {
  if (m_pdwField) SetControlCheck(m_hWnd, *m_pdwField != 0);
  return 0;
}

void SWCheckBox::SetCheck(DWORD dwState) {
  // The field holds 0 or 1 whatever was passed: a dwState of 2 is stored as 1.
  if (m_pdwField) *m_pdwField = dwState != 0;
  SetControlCheck(m_hWnd, dwState != 0);
}

DWORD SWCheckBox::dwGetCheck() const { return StateCheck(m_hWnd); }

SWRadioButtonGroup::SWRadioButtonGroup(SWObject* pParent, DWORD* pdwField, DWORD dwFirstId, ...)
    : m_pdwField(pdwField) {
  va_list rest;
  va_start(rest, dwFirstId);
  m_Ids = ReadIds(dwFirstId, rest);
  va_end(rest);
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  if (pParent) pParent->_AttachChildObject(this);
  for (size_t i = 0; i < m_Ids.size(); ++i) {
    HWND button = GetDlgItem(m_hParentWnd, static_cast<int>(m_Ids[i]));
    // The binder keeps the button's place in the list, not its id: with ids 101, 102 and 103, a
    // notification from 102 stores 1. AddBinder is called once per id, which keeps m_Binders
    // parallel to m_Ids for the destructor.
    m_Binders.push_back(AddBinder(button, [this, i] {
      if (m_pdwField) *m_pdwField = static_cast<DWORD>(i);
      // Shows the choice on the whole group, which unchecks the other buttons as well.
      _Show(static_cast<DWORD>(i));
    }));
  }
  dwReload();
}

SWRadioButtonGroup::~SWRadioButtonGroup() {
  for (size_t i = 0; i < m_Ids.size(); ++i) RemoveBinder(GetDlgItem(m_hParentWnd, static_cast<int>(m_Ids[i])), m_Binders[i]);
}

DWORD SWRadioButtonGroup::dwReload() {
  if (m_pdwField) _Show(*m_pdwField);
  return 0;
}

// Sets every button, checked or not, so a position outside the list leaves the whole group
// unchecked.
void SWRadioButtonGroup::_Show(DWORD dwPosition) {
  for (size_t i = 0; i < m_Ids.size(); ++i) CheckDlgButton(m_hParentWnd, static_cast<int>(m_Ids[i]), i == dwPosition);
}

void SWRadioButtonGroup::Check(DWORD dwButtonId) {
  for (size_t i = 0; i < m_Ids.size(); ++i) {
    // Turns the id into its position; an id that is not in the group changes neither the field nor
    // the buttons.
    if (m_Ids[i] != dwButtonId) continue;
    if (m_pdwField) *m_pdwField = static_cast<DWORD>(i);
    _Show(static_cast<DWORD>(i));
  }
}

// No index equals 0xFFFFFFFF, so every button is unchecked. The field keeps its old value, and a
// later dwReload would show that choice again.
void SWRadioButtonGroup::ClearAll() { _Show(0xFFFFFFFFu); }

// Asks the buttons and not the field, so after ClearAll the answer is 0xFFFFFFFF, the value for no
// choice.
DWORD SWRadioButtonGroup::dwGetPosition() const {
  for (size_t i = 0; i < m_Ids.size(); ++i) {
    if (IsDlgButtonChecked(m_hParentWnd, static_cast<int>(m_Ids[i])) == BST_CHECKED) return static_cast<DWORD>(i);
  }
  return 0xFFFFFFFFu;
}

void SWRadioButtonGroup::Enable() {
  for (DWORD id : m_Ids) EnableWindow(GetDlgItem(m_hParentWnd, static_cast<int>(id)), TRUE);
}

void SWRadioButtonGroup::Disable() {
  for (DWORD id : m_Ids) EnableWindow(GetDlgItem(m_hParentWnd, static_cast<int>(id)), FALSE);
}

SWTrackBar::SWTrackBar(SWObject* pParent, DWORD dwId, int iMin, int iMax, DWORD* pdwField, DWORD dwLabelId)
    : m_dwLabelId(dwLabelId), m_pdwField(pdwField) {
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  if (pParent) pParent->_AttachChildObject(this);
  _AttachWindow(GetDlgItem(m_hParentWnd, static_cast<int>(dwId)), FALSE);
  // The range goes in first, so that the position dwReload takes from the field meets the final
  // range.
  SetControlRange(m_hWnd, iMin, iMax);
  if (m_pdwField) {
    m_iBinder = AddBinder(m_hWnd, [this] { *m_pdwField = static_cast<DWORD>(StatePos(m_hWnd)); });
  }
  dwReload();
}

SWTrackBar::~SWTrackBar() { RemoveBinder(m_hWnd, m_iBinder); }

DWORD SWTrackBar::dwReload() {
  if (m_pdwField) SetControlPos(m_hWnd, static_cast<int>(*m_pdwField));
  return 0;
}

void SWTrackBar::SetPos(int iPos) {
  SetControlPos(m_hWnd, iPos);
  // Read back from the control's state rather than copied from iPos, so the field holds the
  // position the control really has.
  if (m_pdwField) *m_pdwField = static_cast<DWORD>(StatePos(m_hWnd));
}

int SWTrackBar::iGetPos() const { return StatePos(m_hWnd); }

WORD SWTrackBar::wSetText(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QString text = FormatV(pszFormat, args);
  va_end(args);
  // Without a label the text is still formatted and its length returned.
  if (HWND label = GetDlgItem(m_hParentWnd, static_cast<int>(m_dwLabelId))) SetControlText(label, text);
  return static_cast<WORD>(text.size());
}

DWORD SWTrackBar::dwIsTouch(UINT uMsg, WPARAM, LPARAM lParam) const {
  // Scroll messages carry the handle of the sending control in lParam, and null when they come
  // from a window's own scroll bar. The last test keeps a slider without a handle from claiming
  // those.
  return (uMsg == WM_HSCROLL || uMsg == WM_VSCROLL) && reinterpret_cast<HWND>(lParam) == m_hWnd && m_hWnd;
}

void SWTrackBar::Enable() {
  EnableWindow(m_hWnd, TRUE);
  EnableWindow(GetDlgItem(m_hParentWnd, static_cast<int>(m_dwLabelId)), TRUE);
}

void SWTrackBar::Disable() {
  EnableWindow(m_hWnd, FALSE);
  EnableWindow(GetDlgItem(m_hParentWnd, static_cast<int>(m_dwLabelId)), FALSE);
}

SWControlGroup::SWControlGroup(SWObject* pParent, DWORD dwFirstId, ...) {
  va_list rest;
  va_start(rest, dwFirstId);
  m_Ids = ReadIds(dwFirstId, rest);
  va_end(rest);
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
}

void SWControlGroup::Enable() { SetEnable(TRUE); }
void SWControlGroup::Disable() { SetEnable(FALSE); }

void SWControlGroup::SetEnable(BOOL blEnable) {
  // Ids are looked up on each call, so the group holds no handles that could go stale.
  for (DWORD id : m_Ids) EnableWindow(GetDlgItem(m_hParentWnd, static_cast<int>(id)), blEnable);
}

void SWControlGroup::Show(BOOL blShow) {
  for (DWORD id : m_Ids) {
    if (HWND item = GetDlgItem(m_hParentWnd, static_cast<int>(id))) SetControlVisible(item, blShow != 0);
  }
}

SWUpDown::SWUpDown(SWObject* pParent, DWORD dwId, DWORD dwBuddyId, int iMin, int iMax, int iPos)
    : m_dwBuddyId(dwBuddyId) {
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  _AttachWindow(GetDlgItem(m_hParentWnd, static_cast<int>(dwId)), FALSE);
  // The buddy field belongs to the GUI thread, so it is set through RunOn. The lambda holds the
  // buddy's handle and not this, and so does not depend on the object's lifetime.
  RunOn(m_hWnd, [buddy = GetDlgItem(m_hParentWnd, static_cast<int>(dwBuddyId))](Node& n) { n.buddy = buddy; });
  // The range must come before the position, because SetPos clamps to it.
  SetRange(iMin, iMax);
  SetPos(iPos);
}

// Changes the limits only: a position now outside them stays until the next SetPos.
void SWUpDown::SetRange(int iMin, int iMax) {
  NodePtr node = Find(m_hWnd);
  if (!node) return;
  std::lock_guard guard(node->state->lock);
  node->state->min = iMin;
  node->state->max = iMax;
}

void SWUpDown::SetPos(int iPos) {
  NodePtr node = Find(m_hWnd);
  if (!node) return;
  {
    std::lock_guard guard(node->state->lock);
    // std::clamp needs its lower bound first, and the range may run backwards: with min 100 and
    // max 0, a position of 120 becomes 100.
    node->state->pos = std::clamp(iPos, std::min(node->state->min, node->state->max),
                                  std::max(node->state->min, node->state->max));
    // The buddy shows the clamped value, not the requested one. The block ends here so that the
    // lock is not held while the buddy's text is set.
    iPos = node->state->pos;
  }
  if (HWND buddy = GetDlgItem(m_hParentWnd, static_cast<int>(m_dwBuddyId))) SetControlText(buddy, QString::number(iPos));
}

int SWUpDown::iGetPos() const { return StatePos(m_hWnd); }
