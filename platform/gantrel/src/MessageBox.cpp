// Message boxes over QMessageBox, or the test's handler.
#include <QMessageBox>
#include <QPushButton>

#include <SWMessageBox.h>
#include <SWTest.h>

#include "Dispatch.h"
#include "TestHooks.h"
#include "Text.h"

using namespace gantrel;

namespace {

// Both entry points make sure the application exists, convert their strings and call Show, which
// decides by thread. On the GUI thread the box runs modally, or the hook replaces it, and the
// answer is returned. A worker thread never waits: its plain OK box is posted, and a question is
// refused with a logged warning.
QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int ShowOnGuiThread(HWND owner, const QString& text, const QString& caption, UINT type) {
  // The hook is asked before any widget is built, and its result goes back to the caller
  // unchanged.
  if (MessageBoxHook()) return MessageBoxHook()({owner, text.toStdString(), caption.toStdString(), type});
  NodePtr node = Find(owner);
  QMessageBox box(IconOf(type), caption, text, QMessageBox::NoButton, node ? node->widget.data() : nullptr);
  struct Answer {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Answer> answers;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: answers = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
      answers = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: answers = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: answers = {{QMessageBox::Ok, IDOK}}; break;
  }
  for (const Answer& answer : answers) box.addButton(answer.button);
  // exec runs a nested event loop, so posted work continues to run while the box is open.
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const Answer& answer : answers) {
    if (clicked == box.button(answer.button)) return answer.id;
  }
  // Reached when no listed button was recorded as clicked. A yes/no box offers no cancel, so it
  // counts as IDNO there.
  return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

int Show(HWND owner, const QString& text, const QString& caption, UINT type) {
  if (OnGuiThread()) return ShowOnGuiThread(owner, text, caption, type);
  if ((type & MB_TYPEMASK) != MB_OK) {
    qWarning("message box with a question from a worker thread not shown: %s", qPrintable(text));
    // 0 matches none of the button ids, so a caller can tell it from a real answer.
    return 0;
  }
  // The strings are captured by value because the caller may have returned before the box opens.
  // IDOK can be given in advance, as OK is the only button.
  Post([=] { ShowOnGuiThread(owner, text, caption, type); });
  return IDOK;
}

}  // namespace

int SWMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT uType) {
  EnsureApplication();
  return Show(hOwner, FromUtf8(pszText), FromUtf8(pszCaption), uType);
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  EnsureApplication();
  return Show(hWnd, FromWide(lpText), FromWide(lpCaption), uType);
}
