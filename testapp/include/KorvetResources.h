// Korvet's resources: the string table, menu 115, accelerators 118, the tool
// bar's buttons and images and the lines list's pop-up menu, registered at program start.
#pragma once

#include <gantrel.h>

void RegisterKorvetResources();  // everything below, once
void RegisterKorvetStrings();
void RegisterToolBarBitmap();

extern const TBBUTTON g_aToolBarButtons[];
extern const int g_iToolBarButtons;
extern const DWORD g_adwToolTips[];
extern const SWPopupMenuRow g_aLinesPopupMenu[];
