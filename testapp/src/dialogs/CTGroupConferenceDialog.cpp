// The conference dialog of the lines selected in the lines list.
#include <CTConferenceDialogs.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <algorithm>

#include "ConnectDialogTemplates.h"
#include "SwitchingCell.h"

namespace {

// Puts the selected lines into a numbered conference or takes them out of it. dwOnCreate builds
// the number list through _Fill, dwOnCommand keeps the chosen number in m_dwConference, and
// _AddLines and _Remove walk the selection with it. The selection is read anew on each command, so
// a press acts on what is selected at that moment. After a board accepts a change, the driver's
// conference record and the line's cell in the list are updated to match; after a refusal both
// stay as they were.
enum : DWORD {
  IDC_NUMBER = 11190,
  IDC_ADD = 11281,
  IDC_REMOVE = 11282,
  IDC_REMOVE_ALL = 11283,
};

constexpr DWORD kAllKinds = 0xFFFFFFFFu;

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры конференции", 10, 4, 300, 60},
    {SWC_STATIC, 0, "Номер конференции", 20, 26, 140, 18},
    {SWC_COMBOBOX, IDC_NUMBER, "", 170, 24, 130, 24},
    {SWC_BUTTON, IDC_ADD, "Добавить", 10, 74, 300, 26},
    {SWC_BUTTON, IDC_REMOVE, "Исключить по номеру", 10, 104, 300, 26},
    {SWC_BUTTON, IDC_REMOVE_ALL, "Исключить из всех", 10, 134, 300, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 210, 170, 100, 26},
};

}  // namespace

const SWDialogTemplate g_GroupConferenceTemplate{IDD_GROUP_CONFERENCE, "Конференция для группы каналов", 320, 206,
                                                 kControls};

CTGroupConferenceDialog::CTGroupConferenceDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_CONFERENCE, pList, pDriver) {
  m_dwCloseCommand = 40049;
}

SWDialog* CTGroupConferenceDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupConferenceDialog>(pParent, pList, pDriver));
}

DWORD CTGroupConferenceDialog::dwOnCreate() {
  SetIcon(KORVET_DIALOG_ICON);
  m_pNumbers = _Add<SWComboBox>(hGetInstance(), this, IDC_NUMBER);
  _Fill();
  return 0;
}

// A mouse click that brings the dialog to the front fills the list again for the
// selection made meanwhile.
DWORD CTGroupConferenceDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_CLICKACTIVE) _Fill();
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}

void CTGroupConferenceDialog::_Fill() {
  m_pNumbers->dwReset();
  DWORD dwCount = 0;
  // The largest count among the selected boards sets the list: with counts of 8 and 16 it offers 0
  // to 15.
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    dwCount = std::max(dwCount, line.pBoard->GetProperties().dwConfServerCount);
  }
  // A number beyond the list falls back to 0, which also covers an empty selection, where dwCount
  // is 0.
  if (m_dwConference >= dwCount) m_dwConference = 0;
  for (DWORD i = 0; i < dwCount; ++i) m_pNumbers->dwInsertSringToEnd("%u", i);
  m_pNumbers->dwSelect(m_dwConference);
}

void CTGroupConferenceDialog::_AddLines() {
  CTLinkTable* pLinks = m_pDriver->lpGetLinkTable();
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    const DWORD dwGlobal = line.dwGlobalLine;
    // Joining needs an active line that the driver does not already hold in a conference.
    if (!line.pBoard->blIsLineActive(line.dwLine) || m_pDriver->dwGetLineConference(dwGlobal) != KORVET_NONE) continue;
    // A line linked to another is skipped whichever end it is: the first test finds its own
    // source, the second a line it feeds.
    if (pLinks->dwGetSource(dwGlobal) != KORVET_NONE || pLinks->dwFindBySource(dwGlobal) != KORVET_NONE) continue;
    if (line.dwKind == LINE_KIND_E1TS && !line.pBoard->blIsVoiceReady(line.dwLine)) continue;
    DWORD dwError = line.pBoard->dwSetConference(line.dwLine, 1, m_dwConference);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetConference(1)", line.pBoard, dwError, 0);
      continue;
    }
    // Recorded after the board call succeeds, so that a second press skips this line and _Remove
    // can find its conference.
    m_pDriver->SetLineConference(dwGlobal, m_dwConference, 1);
    SetSwitchingCell(m_pList, dwGlobal, "Conf", m_dwConference);
  }
}

void CTGroupConferenceDialog::_Remove(BOOL blAll) {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    const DWORD dwConference = m_pDriver->dwGetLineConference(line.dwGlobalLine);
    if (dwConference == KORVET_NONE || (!blAll && dwConference != m_dwConference)) continue;
    // The line's own number is passed, not the chosen one, since with blAll set the two can
    // differ.
    DWORD dwError = line.pBoard->dwSetConference(line.dwLine, 0, dwConference);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetConference(0)", line.pBoard, dwError, 0);
      continue;
    }
    m_pDriver->SetLineConference(line.dwGlobalLine, dwConference, 0);
    SetSwitchingCell(m_pList, line.dwGlobalLine, "Conf", KORVET_NONE);
  }
}

DWORD CTGroupConferenceDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case IDC_NUMBER:
      if (dwCode == CBN_SELCHANGE && m_pNumbers->dwGetSelected() != CB_ERR_SW) m_dwConference = m_pNumbers->dwGetSelected();
      return 1;
    case IDC_ADD: _AddLines(); return 1;
    case IDC_REMOVE: _Remove(FALSE); return 1;
    case IDC_REMOVE_ALL: _Remove(TRUE); return 1;
    default: return 0;
  }
}
