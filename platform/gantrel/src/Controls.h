// Controls: Qt widgets created from template rows and addressed by handle.
// Program-side changes update the control's state at once and its widget on
// the GUI thread; user actions run the bound fields' writers first and then
// tell the window, as Win32 controls notify their parent.
#pragma once

#include <functional>

#include "Node.h"

namespace gantrel {

NodePtr CreateControl(Node& window, const SWControlTemplate& row, int radioGroup);

// A node for a widget that a control class made itself (the main window's list).
NodePtr AdoptControl(Node& window, DWORD id, SWControlKind kind, QWidget* widget);

// Shows the control's state in its widget (GUI thread).
void Refresh(Node& control);

// Program-side changes from any thread; edits notify EN_CHANGE when their text is set.
void SetControlText(HWND control, const QString& text);
void SetControlCheck(HWND control, DWORD check);
void SetControlEnabled(HWND control, bool enabled);
void SetControlVisible(HWND control, bool visible);
void SetControlRange(HWND control, int min, int max);
void SetControlPos(HWND control, int pos);

// User actions (GUI thread).
void NotifyCommand(Node& control, WORD code);
void NotifyScroll(Node& control, WORD code);
LRESULT NotifyHeader(Node& control, NMHDR& header);
void UserSetText(Node& control, const QString& text);
void UserClick(Node& control);
void UserSetPos(Node& control, int pos);

// Writers of bound fields, run before a notification of the control.
int AddBinder(HWND control, std::function<void()> binder);
void RemoveBinder(HWND control, int token);

}  // namespace gantrel
