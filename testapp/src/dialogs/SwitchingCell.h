// Column 1 of the lines list shows a line's switching source or conference.
#pragma once

#include <CTListView.h>
#include <CTMainWindow.h>

#include <string>

// The lines list of the main window that owns a dialog, or null.
inline CTListView* lpLinesList(SWObject* pParent) {
  auto* pWindow = dynamic_cast<CTMainWindow*>(pParent);
  return pWindow ? pWindow->lpGetListView() : nullptr;
}

// "<prefix> <number>", or an empty cell for KORVET_NONE.
inline void SetSwitchingCell(CTListView* pList, DWORD dwRow, const char* pszPrefix, DWORD dwNumber) {
  if (!pList) return;
  std::u16string text;
  if (dwNumber != KORVET_NONE) {
    for (const char* p = pszPrefix; *p; ++p) text += static_cast<char16_t>(*p);
    text += u' ';
    for (char c : std::to_string(dwNumber)) text += static_cast<char16_t>(c);
  }
  pList->SetCell(static_cast<int>(dwRow), COL_SWITCHING, -1, text.c_str());
}
