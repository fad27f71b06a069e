// The conference dialog of one line.
#include <CTConferenceDialogs.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>
#include <CTRecordDialogs.h>

#include "ConnectDialogTemplates.h"
#include "SwitchingCell.h"

namespace {

enum : DWORD {
  IDC_NUMBER = 11190,
  IDC_JOIN = 11188,
  IDC_LEAVE = 11189,
  IDC_TIME = 11210,
  IDC_TIME_LABEL = 11212,
  IDC_THRESHOLD = 11211,
  IDC_THRESHOLD_LABEL = 11213,
};

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры конференции", 10, 4, 300, 90},
    {SWC_STATIC, 0, "Номер конференции", 20, 24, 140, 18},
    {SWC_COMBOBOX, IDC_NUMBER, "", 170, 22, 130, 24},
    {SWC_PUSHCHECK, IDC_JOIN, "Включить в ...", 20, 58, 130, 26},
    {SWC_PUSHCHECK, IDC_LEAVE, "Исключить из ...", 170, 58, 130, 26},
    {SWC_GROUPBOX, 0, "Постоянная времени шумоподавителя", 10, 100, 300, 60},
    {SWC_TRACKBAR, IDC_TIME, "", 20, 122, 200, 26},
    {SWC_STATIC, IDC_TIME_LABEL, "", 230, 124, 70, 20},
    {SWC_GROUPBOX, 0, "Порог шума для шумоподавления", 10, 166, 300, 60},
    {SWC_TRACKBAR, IDC_THRESHOLD, "", 20, 188, 200, 26},
    {SWC_STATIC, IDC_THRESHOLD_LABEL, "", 230, 190, 70, 20},
    {SWC_BUTTON, IDCANCEL, "Закрыть", 210, 236, 100, 26},
};

}  // namespace

const SWDialogTemplate g_ConferenceTemplate{IDD_CONFERENCE, "Конференция. Линия", 320, 272, kControls};

// The parent is also kept as an object pointer, because _OnJoin needs it to find the lines list
// whose cell it updates.
CTConferenceDialog::CTConferenceDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_CONFERENCE, dwGlobalLine, pDriver), m_pParentObject(pParent) {
  m_dwCloseCommand = 40038;
}

SWDialog* CTConferenceDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTConferenceDialog>(pParent, dwGlobalLine, pDriver));
}

// Prepares the controls according to the line's present state: linked to another line, free, or
// already in a conference. A failed base creation ends it at once.
DWORD CTConferenceDialog::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  CTLinkTable* pLinks = m_pDriver->lpGetLinkTable();
  // A line that takes part in a link, as either side, cannot use this dialog. Its controls are
  // disabled and 0 keeps the window open, but the list and bars are never made, so the handlers
  // below must test their pointers.
  if (pLinks->dwGetSource(m_dwGlobalLine) != KORVET_NONE || pLinks->dwFindBySource(m_dwGlobalLine) != KORVET_NONE) {
    EnableItems(FALSE, IDC_NUMBER, IDC_JOIN, IDC_LEAVE, IDC_TIME, IDC_THRESHOLD, 0u);
    return 0;
  }
  m_pList = _Add<SWComboBox>(hGetInstance(), this, IDC_NUMBER);
  const DWORD dwCount = m_pBoard->GetProperties().dwConfServerCount;
  // Numbers are added in order from 0, which makes the list position equal to the conference
  // number. Both dwSelect and dwGetSelected rely on this.
  for (DWORD i = 0; i < dwCount; ++i) m_pList->dwInsertSringToEnd("%u", i);
  m_dwConference = m_pDriver->dwGetLineConference(m_dwGlobalLine);
  m_pTime = _Add<SWTrackBar>(this, IDC_TIME, 0, 15, &m_pCfg->dwRecAgcTime, IDC_TIME_LABEL);
  m_pThreshold = _Add<SWTrackBar>(this, IDC_THRESHOLD, 0, 15, &m_pCfg->dwRecAgcThreshold, IDC_THRESHOLD_LABEL);
  _ShowLabels();
  if (m_dwConference == KORVET_NONE) {
    // Conference 0 is preselected, so Join has a valid number even if the user never opens the
    // list.
    m_dwConference = 0;
    m_pList->dwSelect(0);
    EnableItem(IDC_JOIN, TRUE);
    EnableItem(IDC_LEAVE, FALSE);
  } else {
    m_pList->dwSelect(m_dwConference);
    // For a line already in a conference the Join button shows pressed and is locked together with
    // the number; only Leave can be used.
    CheckItem(IDC_JOIN, 1);
    EnableItems(FALSE, IDC_NUMBER, IDC_JOIN, 0u);
    EnableItem(IDC_LEAVE, TRUE);
  }
  return 0;
}

void CTConferenceDialog::_ShowLabels() {
  m_pTime->wSetText("%s сек", pszAgcTimeText(m_pCfg->dwRecAgcTime));
  m_pThreshold->wSetText("%d dB", 6 * static_cast<int>(m_pCfg->dwRecAgcThreshold) - 84);
}

// Serves both buttons: dwOn is 1 to join and 0 to leave. The board is asked first; the lines list,
// the driver's record and the buttons change only after it agrees.
void CTConferenceDialog::_OnJoin(DWORD dwOn) {
  const DWORD dwId = dwOn ? IDC_JOIN : IDC_LEAVE;
  // The buttons are push-checks, so a click that releases one also arrives here and must do
  // nothing.
  if (!dwIsItemChecked(dwId)) return;
  DWORD dwError = m_pBoard->dwSetConference(m_dwLine, dwOn, m_dwConference);
  if (dwError != 0) {
    // Releases the pressed button again, so that the dialog keeps showing the state before the
    // click.
    CheckItem(dwId, 0);
    iShowBoardError("CTQuillMBoard::dwSetConference", dwError, 0);
    return;
  }
  SetSwitchingCell(lpLinesList(m_pParentObject), m_dwGlobalLine, "Conf", dwOn ? m_dwConference : KORVET_NONE);
  m_pDriver->SetLineConference(m_dwGlobalLine, m_dwConference, dwOn);
  // After joining, the number and Join are locked and Leave is free; after leaving it is the
  // reverse. The opposite button is then released, ready for its next press.
  EnableItems(dwOn ? FALSE : TRUE, IDC_NUMBER, IDC_JOIN, 0u);
  EnableItem(IDC_LEAVE, dwOn ? TRUE : FALSE);
  CheckItem(dwOn ? IDC_LEAVE : IDC_JOIN, 0);
}

DWORD CTConferenceDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case IDC_NUMBER:
      // The list pointer is null for a linked line. An empty selection is ignored too, so
      // m_dwConference keeps its last valid number.
      if (dwCode == CBN_SELCHANGE && m_pList && m_pList->dwGetSelected() != CB_ERR_SW) {
        m_dwConference = m_pList->dwGetSelected();
      }
      return 1;
    case IDC_JOIN: _OnJoin(1); return 1;
    case IDC_LEAVE: _OnJoin(0); return 1;
    default: return 0;
  }
}

DWORD CTConferenceDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_pTime && (m_pTime->dwIsTouch(uMsg, wParam, lParam) || m_pThreshold->dwIsTouch(uMsg, wParam, lParam))) {
    _ShowLabels();
    DWORD dwError = m_pBoard->dwSetNoiseCancelerParams(m_dwLine, m_pCfg->dwRecAgcThreshold, m_pCfg->dwRecAgcTime);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetNoiseCancelerParams", dwError, 0);
    } else {
      _Store(&TLineCfg::dwRecAgcTime, &TLineCfg::dwRecAgcThreshold);
    }
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
