// The dialog templates of the board manager and its pages, each registered by
// the file of its dialog.
#pragma once

void RegisterBoardManagerDialog();
void RegisterTabDriverDialog();
void RegisterTabBoardDialog();
void RegisterTabAtticDialog();
void RegisterBoardPropertiesDialog();
void RegisterDriverDebugDialog();
void RegisterTabE1SyncDialog();
void RegisterTabE1EDSS1Dialog();
void RegisterTabE1ss7Dialog();
