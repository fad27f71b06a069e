// Resources of a program: dialog templates, string table, menus, accelerators,
// bitmaps and icons, given as C++ tables and registered at start-up.
#pragma once

#include <span>

#include <winuser.h>

// Control kinds of a dialog template.
enum SWControlKind : DWORD {
  SWC_STATIC,      // text label
  SWC_GROUPBOX,    // frame with a title
  SWC_BUTTON,      // push button
  SWC_DEFBUTTON,   // default push button (Enter)
  SWC_CHECKBOX,    // check box
  SWC_PUSHCHECK,   // push-like check box: stays pressed while checked
  SWC_RADIO,       // auto radio button; SWS_GROUP starts a new group
  SWC_EDIT,        // single-line edit
  SWC_UPDOWN,      // up-down arrows driving a buddy edit
  SWC_TRACKBAR,    // slider
  SWC_PROGRESS,    // progress bar
  SWC_COMBOBOX,    // drop-down list
  SWC_LISTVIEW,    // report list
  SWC_TREEVIEW,    // tree
  SWC_TAB,         // tab strip
  SWC_ICON,        // icon; the text is the icon id in decimal
  SWC_TEXTBOX,     // multi-line read-only edit, for texts the program writes
};

// Control style flags.
#define SWS_DISABLED 0x0001u  // starts disabled
#define SWS_HIDDEN 0x0002u    // starts hidden
#define SWS_READONLY 0x0004u  // edit: read-only
#define SWS_NUMBER 0x0008u    // edit: digits only
#define SWS_SORT 0x0010u      // combo box: entries sorted as text
#define SWS_VERTICAL 0x0020u  // track bar, progress bar: vertical
#define SWS_GROUP 0x0040u     // radio: first of a new group
#define SWS_RIGHT 0x0080u     // static: right-aligned text
#define SWS_CENTER 0x0100u    // static: centred text

struct SWControlTemplate {
  SWControlKind kind;
  DWORD id;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // within the dialog, in pixels of the reference dialog font (scaled to the font in use)
  DWORD style = 0;
};

// Dialog style flags.
#define SWD_CHILD 0x0001u  // a page placed inside its parent at (x, y)

struct SWDialogTemplate {
  DWORD id;
  const char* caption;  // UTF-8
  int cx, cy;           // as the controls' sizes
  std::span<const SWControlTemplate> controls;
  DWORD style = 0;
  int x = 0, y = 0;  // position of a child page
};

struct SWStringEntry {
  UINT id;
  const char* text;  // UTF-8
};

// Menu rows: a pop-up opens with SWM_POPUP and ends with SWM_END.
enum SWMenuRowKind : DWORD { SWM_ITEM, SWM_SEPARATOR, SWM_POPUP, SWM_END };

struct SWMenuRow {
  SWMenuRowKind kind;
  DWORD command;
  const char* text;  // "\t" separates the shortcut text
};

struct SWMenuTemplate {
  DWORD id;
  std::span<const SWMenuRow> rows;
};

struct SWAccelTemplate {
  DWORD id;
  std::span<const ACCEL> keys;
};

// A bitmap is a strip of square images side by side, given as XPM rows.
struct SWBitmapTemplate {
  DWORD id;
  std::span<const char* const> xpm;
};

void SWRegisterDialog(const SWDialogTemplate& dialog);
void SWRegisterStrings(std::span<const SWStringEntry> strings);
void SWRegisterMenu(const SWMenuTemplate& menu);
void SWRegisterAccelerators(const SWAccelTemplate& accel);
void SWRegisterBitmap(const SWBitmapTemplate& bitmap);
void SWRegisterIcon(const SWBitmapTemplate& icon);

const SWDialogTemplate* SWFindDialog(DWORD id);
const char* SWFindString(UINT id);  // null when the table has no such string
const SWMenuTemplate* SWFindMenu(DWORD id);
const SWAccelTemplate* SWFindAccelerators(DWORD id);
const SWBitmapTemplate* SWFindBitmap(DWORD id);
const SWBitmapTemplate* SWFindIcon(DWORD id);
