// What a test needs to drive windows as an operator would, on Qt's offscreen
// platform: press, type, move and close by control id, read what controls show,
// answer message boxes, file choosers and pop-up menus, and wait until the
// work posted to the GUI thread has run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <winuser.h>

namespace SWTest {

struct MessageBoxCall {
  HWND hOwner;
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  UINT uType;
};

// While a handler is set, message boxes are not shown: the handler answers them
// (IDOK, IDYES...). It runs on the GUI thread. An empty handler shows real boxes again.
void SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler);

struct OpenFileCall {
  HWND hOwner;
  std::string title;
  std::string filter;  // "description|pattern|..." of the request
  std::string initialDir;
  std::string defaultExt;
  DWORD dwFlags;
  HWND hTemplate;  // the page of the request's template and hook, or null
  std::function<void(const std::string&)> select;  // the operator selects a file in the list
};

// Answers open-file dialogs: a path, or nothing for Cancel.
void SetOpenFileHandler(std::function<std::optional<std::string>(const OpenFileCall&)> handler);

// Answers pop-up menus: given the enabled commands in order, the chosen one or 0.
void SetPopupMenuHandler(std::function<DWORD(const std::vector<DWORD>&)> handler);

// Runs once each modal dialog is shown, inside its loop, with the dialog and its template
// id: the handler reads and presses its controls as the operator would, and closes it.
void SetModalDialogHandler(std::function<void(HWND hDialog, DWORD dwDialogId)> handler);

// Runs the GUI thread's queue until all posted work has run; false on time-out.
bool RunPosted(int timeoutMs = 5000);

// Operator actions on the control dwId of a window (ignored when it is disabled).
void Click(HWND hWindow, DWORD dwId);
void TypeText(HWND hWindow, DWORD dwId, const std::string& text);
void SetPos(HWND hWindow, DWORD dwId, int pos);  // slider position, combo box or tab selection
void PressKey(HWND hControl, WORD wVirtualKey, bool shift, bool control);
void Close(HWND hWindow);                      // the title bar's close button
// The operator brings the window to the front and moves the keyboard focus to the control.
void Focus(HWND hWindow, DWORD dwId);
// A press and release of the left mouse button on the control (dwId 0: on the window itself).
void MouseClick(HWND hWindow, DWORD dwId);
void TriggerCommand(HWND hWindow, DWORD dwCommand);  // a menu, tool bar or accelerator command

// What a control shows (dwId 0: the window's caption).
std::string Text(HWND hWindow, DWORD dwId);
bool IsChecked(HWND hWindow, DWORD dwId);
bool IsEnabled(HWND hWindow, DWORD dwId);
bool IsVisible(HWND hWindow, DWORD dwId);
int Pos(HWND hWindow, DWORD dwId);
std::vector<std::string> Items(HWND hWindow, DWORD dwId);  // entries of a combo box or tab strip

struct ToolButton {
  DWORD dwCommand;
  std::string tip;               // UTF-8
  std::vector<unsigned> pixels;  // its 16 x 16 image, ARGB by rows
};

// True while the program shows the wait cursor.
bool IsCursorBusy();

// The buttons of the window's tool bar, in order.
std::vector<ToolButton> ToolButtons(HWND hWindow);

// The ids of the registered dialog templates, in order.
std::vector<DWORD> DialogTemplateIds();
// Every text of the window that its control cuts: labels, buttons, check boxes, group
// titles, status-bar parts, list headers and list cells (but the last column, which
// fills the list); one line each, "id 'text' needs N has M". Empty when all fit.
std::vector<std::string> ClippedTexts(HWND hWindow);
// Writes a picture of the window as it is drawn now (PNG); false when it cannot.
bool SavePicture(HWND hWindow, const std::string& path);

}  // namespace SWTest
