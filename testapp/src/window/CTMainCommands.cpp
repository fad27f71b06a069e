// CTMainWindow: the command handler, the dialog tables and the menu state.
#include <CTMainWindow.h>

#include <CTBoardManager.h>
#include <CTChannelParams.h>
#include <CTConferenceDialogs.h>
#include <CTConnectDialogs.h>
#include <CTDetectorDialogs.h>
#include <CTDriver.h>
#include <CTGroupExchangeDialogs.h>
#include <CTGroupParamsDialog.h>
#include <CTH100ParamsDialog.h>
#include <CTHardParams.h>
#include <CTSimplexDialog.h>
#include <CTToneDialogs.h>
#include <CTListView.h>
#include <CTPlayDialogs.h>
#include <CTQuillMBoard.h>
#include <CTRecordDialogs.h>
#include <KorvetIds.h>

#include <iterator>

#include "MenuRules.h"

namespace {

// The modeless dialogs of the main window by their open and close commands. A
// dialog class is given here with the part of the program that brings it; a
// kind without one opens nothing.
typedef SWDialog* (*TLineDialogCreate)(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
typedef SWDialog* (*TGroupDialogCreate)(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

// One row per kind of dialog that belongs to a single line. The row's position in kLineDialogs is
// also the first index of m_apLineDialog; the global line is the second.
struct TLineDialogKind {
  DWORD dwOpen;
  DWORD dwClose;
  TLineDialogCreate lpCreate;
};

// Group dialogs work on the list as a whole, so each kind has one cell in m_apGroupDialog, at the
// same position as its row here.
struct TGroupDialogKind {
  DWORD dwOpen;
  DWORD dwClose;
  TGroupDialogCreate lpCreate;
};

// Both commands are written out because the close id does not always follow the open id: 40065
// opens and 40064 closes. Moving a row moves its cells in m_apLineDialog with it, which is
// harmless because the code looks the position up by command.
constexpr TLineDialogKind kLineDialogs[KORVET_LINE_DIALOG_KINDS] = {
    {40008, 40010, CTPhoneParams::lpCreate},
    {40009, 40011, CTAonParams::lpCreate},
    {40014, 40015, CTVVParams::lpCreate},
    {40016, 40017, CTAccuParams::lpCreate},
    {40018, 40019, CTAGCParams::lpCreate},
    {40025, 40026, CTConnectDialog::lpCreate},
    {40065, 40064, CTChannelParams::lpCreate},
    {40066, 40067, CTFxsHardParams::lpCreate},
    {40068, 40069, CTFxoHardParams::lpCreate},
    {40030, 40031, CTSimplexDialog::lpCreate},
    {40023, 40024, CTRecordParamsDialog::lpCreate},
    {40020, 40021, CTPlayParamsDialog::lpCreate},
    {40027, 40028, CTPbxToneDialog::lpCreate},
    {40037, 40038, CTConferenceDialog::lpCreate},
    {40074, 40075, CTH100ParamsDialog::lpCreate},
};

constexpr TGroupDialogKind kGroupDialogs[KORVET_GROUP_DIALOGS] = {
    {40046, 40047, CTGroupConnectDialog::lpCreate},
    {40048, 40049, CTGroupConferenceDialog::lpCreate},
    {40050, 40051, CTGroupParamsDialog::lpCreate},
    {40053, 40054, CTGroupRecordDialog::lpCreate},
    {40055, 40056, CTGroupPlayDialog::lpCreate},
    {40057, 40058, CTGroupGeneratorDialog::lpCreate},
    {40059, 40060, CTGroupFxoParamsDialog::lpCreate},
    {40061, 40062, CTGroupFxomParamsDialog::lpCreate},
    {40070, 40071, CTGroupFxsHardParams::lpCreate},
    {40072, 40073, CTGroupFxoHardParams::lpCreate},
};

// The id lists end with 0, which stops the loops in _UpdateMenu; without it they would run past
// the array.
constexpr DWORD kLineItems[] = {40025, 40008, 40066, 40068, 40009, 40065, 40014,
                                40016, 40018, 40020, 40023, 40030, 40037, 40074, 0};
constexpr DWORD kGroupItems[] = {40046, 40048, 40050, 40053, 40055, 40057, 40059, 40061, 40070, 40072, 40052, 0};
// Differs from kGroupItems in having the voice commands 40078 to 40083 and in leaving out 40070
// and 40072, which _UpdateMenu therefore does not enable through this list.
constexpr DWORD kGroupItemsOfLine[] = {40046, 40048, 40050, 40053, 40055, 40057, 40059, 40061, 40078,
                                       40079, 40080, 40081, 40082, 40083, 40052, 0};
constexpr DWORD kEmptyListItems[] = {40046, 40048, 40050, 40053, 40055, 40057, 40059, 40061, 40070,
                                     40072, 40078, 40079, 40080, 40081, 40082, 40083, 40052, 0};
// The board manager and exit buttons are not listed, so they stay usable without lines.
constexpr DWORD kButtons[] = {40078, 40079, 40080, 40081, 40082, 40083, 40070, 40072, 0};

}  // namespace

SWDialog* CTMainWindow::lpGetLineDialog(DWORD dwOpenCommand, DWORD dwGlobalLine) const {
  for (DWORD dwKind = 0; dwKind < KORVET_LINE_DIALOG_KINDS; ++dwKind) {
    if (kLineDialogs[dwKind].dwOpen == dwOpenCommand && dwGlobalLine < KORVET_GLOBAL_LINES) {
      return m_apLineDialog[dwKind][dwGlobalLine];
    }
  }
  return nullptr;
}

SWDialog* CTMainWindow::lpGetGroupDialog(DWORD dwOpenCommand) const {
  for (DWORD dwCell = 0; dwCell < KORVET_GROUP_DIALOGS; ++dwCell) {
    if (kGroupDialogs[dwCell].dwOpen == dwOpenCommand) return m_apGroupDialog[dwCell];
  }
  return nullptr;
}

// Takes the cell by reference so that it can be emptied. An empty cell is what lets the same
// dialog be opened again, and it makes a second call do nothing.
void CTMainWindow::_DestroyDialog(SWDialog*& pCell) {
  if (!pCell) return;
  pCell->dwClose();
  delete pCell;
  pCell = nullptr;
}

// Has to run before the driver is deleted, because the dialogs were created with a pointer to it.
// Calling it again is harmless, as the cells are empty by then.
void CTMainWindow::_DestroyAllDialogs() {
  for (SWDialog*& pCell : m_apGroupDialog) _DestroyDialog(pCell);
  for (auto& kind : m_apLineDialog) {
    for (SWDialog*& pCell : kind) _DestroyDialog(pCell);
  }
}

// The line is the list's current item. An occupied cell ends the call, so a kind can be open once
// per line, though at the same time for several lines.
void CTMainWindow::_OpenLineDialog(DWORD dwKind) {
  if (!m_pListView || !m_pDriver) return;
  DWORD dwLine = m_pListView->dwGetCurrentItem();
  if (dwLine >= KORVET_GLOBAL_LINES || m_apLineDialog[dwKind][dwLine]) return;
  if (kLineDialogs[dwKind].lpCreate) m_apLineDialog[dwKind][dwLine] = kLineDialogs[dwKind].lpCreate(this, dwLine, m_pDriver.get());
}

void CTMainWindow::_OpenGroupDialog(DWORD dwCell) {
  if (!m_pListView || !m_pDriver || m_apGroupDialog[dwCell]) return;
  if (kGroupDialogs[dwCell].lpCreate) {
    m_apGroupDialog[dwCell] = kGroupDialogs[dwCell].lpCreate(this, m_pListView.get(), m_pDriver.get());
  }
}

// TRUE means that the id belongs to a dialog, even if nothing was opened or closed; dwOnCommand
// then stops there.
BOOL CTMainWindow::_blOnDialogCommand(DWORD dwId, LPARAM lParam) {
  for (DWORD dwKind = 0; dwKind < KORVET_LINE_DIALOG_KINDS; ++dwKind) {
    if (dwId == kLineDialogs[dwKind].dwOpen) {
      _OpenLineDialog(dwKind);
      return TRUE;
    }
    if (dwId == kLineDialogs[dwKind].dwClose) {
      // A close command carries the global line in lParam. The range is checked because the value
      // is used directly as an index: 40015 with 5 empties m_apLineDialog[2][5], and a negative
      // value is ignored.
      if (lParam >= 0 && lParam < static_cast<LPARAM>(KORVET_GLOBAL_LINES)) _DestroyDialog(m_apLineDialog[dwKind][lParam]);
      _FocusList();
      return TRUE;
    }
  }
  for (DWORD dwCell = 0; dwCell < KORVET_GROUP_DIALOGS; ++dwCell) {
    if (dwId == kGroupDialogs[dwCell].dwOpen) {
      _OpenGroupDialog(dwCell);
      return TRUE;
    }
    if (dwId == kGroupDialogs[dwCell].dwClose) {
      // There is one cell per kind, so lParam is not needed here.
      _DestroyDialog(m_apGroupDialog[dwCell]);
      _FocusList();
      return TRUE;
    }
  }
  return FALSE;
}

// The dialogs go first because they use the driver, then the driver lets go of the list, and only
// then are the rows deleted, so that no update arrives for a row that is gone.
void CTMainWindow::_StopDevicesView() {
  _DestroyAllDialogs();
  if (m_pDriver) m_pDriver->SetListView(nullptr);
  if (m_pListView) m_pListView->dwClear();
}

DWORD CTMainWindow::dwOnCommand(DWORD dwId, LPARAM lParam) {
  if (dwId < ID_FIRST_COMMAND || dwId > ID_LAST_COMMAND) return 0;
  if (_blOnDialogCommand(dwId, lParam)) return 0;
  switch (dwId) {
    case ID_BOARD_MANAGER:
      if (!m_pDriver || m_pBoardManager) break;
      if (m_pToolBar) m_pToolBar->CheckButton(ID_BOARD_MANAGER, TRUE);
      if (m_pMenu) m_pMenu->EnableItem(ID_BOARD_MANAGER, FALSE);
      m_pBoardManager = std::make_unique<CTBoardManager>(this, m_pDriver.get());
      m_pBoardManager->dwCreate();
      m_pBoardManager.reset();
      if (m_pToolBar) m_pToolBar->CheckButton(ID_BOARD_MANAGER, FALSE);
      if (m_pMenu) m_pMenu->EnableItem(ID_BOARD_MANAGER, TRUE);
      if (m_pDriver && m_pDriver->blIsRunning() && m_pStatusBar) {
        m_pStatusBar->ShowLineCount(static_cast<int>(m_pDriver->dwGetLineCount()));
        m_pStatusBar->ShowCurrentLine(0);
        _FocusList();
      }
      _UpdateMenu();
      break;
    case ID_EXIT:
      if (m_pToolBar) m_pToolBar->CheckButton(ID_EXIT, TRUE);
      PostMessage(WM_CLOSE, 0, 0);
      break;
    case ID_CURRENT_LINE:
      m_dwCurrentLine = static_cast<DWORD>(lParam);
      if (m_pStatusBar) m_pStatusBar->ShowCurrentLine(static_cast<int>(lParam));
      _UpdateMenu();
      break;
    case ID_LINE_STATE_CHANGED:
      _UpdateMenu();
      break;
    case ID_SELECT_ALL:
      if (m_pListView) m_pListView->SelectAll();
      break;
    case ID_DSP_LOAD: {
      CTQuillMBoard* pBoard = m_pDriver ? m_pDriver->lpGetBoard(static_cast<DWORD>(lParam)) : nullptr;
      TTmsLoadInfo load = {};
      if (pBoard) pBoard->GetTmsLoad(&load);
      if (!m_pStatusBar) break;
      if (pBoard && pBoard->dwGetPollFailure() != 0) {
        m_pStatusBar->ShowNoAnswer(static_cast<DWORD>(lParam), pBoard->dwGetPollFailure());
        break;
      }
      m_pStatusBar->ShowDspLoad(static_cast<DWORD>(lParam), pBoard && pBoard->blIsOpen() ? &load : nullptr);
      break;
    }
    case ID_DEVICES_STARTED:
      if (m_pListView && m_pDriver) {
        m_pListView->FillLines(m_pDriver.get());
        m_pDriver->SetListView(m_pListView.get());
        if (m_pStatusBar) m_pStatusBar->ShowLineCount(static_cast<int>(m_pDriver->dwGetLineCount()));
      }
      _UpdateMenu();
      break;
    case ID_DEVICES_STOPPED:
      _StopDevicesView();
      _UpdateMenu();
      break;
    case ID_START_PLAY:
    case ID_STOP_PLAY:
    case ID_START_RECORD:
    case ID_STOP_RECORD:
    case ID_START_OSCILLOGRAM:
    case ID_STOP_OSCILLOGRAM:
      _OnVoiceCommand(dwId);
      break;
    default:
      break;
  }
  return 0;
}

// Sets the menu and tool bar for one of three states: no list, an empty list, or a list with a
// current line. It has to be called after anything that changes the lines, the current line or a
// line's state.
void CTMainWindow::_UpdateMenu() {
  if (!m_pMenu || !m_pToolBar) return;
  auto items = [this](const DWORD* pdwIds, BOOL blEnable) {
    for (; *pdwIds; ++pdwIds) m_pMenu->EnableItem(*pdwIds, blEnable);
  };
  auto buttons = [this](BOOL blEnable) {
    for (const DWORD* pdwId = kButtons; *pdwId; ++pdwId) m_pToolBar->EnableButton(*pdwId, blEnable);
  };
  if (!m_pListView) {
    items(kLineItems, FALSE);
    items(kGroupItems, FALSE);
    buttons(FALSE);
    return;
  }
  if (m_pListView->dwGetItemCount() == 0) {
    items(kEmptyListItems, FALSE);
    buttons(FALSE);
    return;
  }
  buttons(TRUE);
  DWORD dwLine = 0;
  // When the current line has no board the menu items keep their state; the buttons are already
  // enabled.
  if (!m_pDriver || !m_pDriver->lpGetBoardByLine(m_dwCurrentLine, &dwLine)) return;
  // The group items are enabled first, then the rules adjust the items that depend on the line.
  // The pop-up menu is updated last to keep step with the main one.
  items(kGroupItemsOfLine, TRUE);
  ApplyLineMenuRules(m_pMenu.get(), g_aMainMenuRules, g_nMainMenuRules, m_pDriver.get(), m_dwCurrentLine);
  m_pListView->UpdatePopupMenu();
}
