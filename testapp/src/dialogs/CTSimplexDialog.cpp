// The switching dialog of one line.
#include <CTSimplexDialog.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include "ConnectDialogTemplates.h"
#include "SharedControls.h"
#include "SwitchingCell.h"

namespace {

enum : DWORD {
  IDC_SOURCE = 1249,
  IDC_SUM = 11395,
  IDC_DIRECT = 11359,
  IDC_DUPLEX = 11285,
  IDC_SET = 1251,
  IDC_STOP = 1252,
  IDC_UPDATE = 11341,
};

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры коммутации", 10, 4, 300, 170},
    {SWC_STATIC, 0, "Канал источник", 20, 24, 130, 18},
    {SWC_COMBOBOX, IDC_SOURCE, "", 160, 22, 140, 24},
    {SWC_CHECKBOX, IDC_SUM, "При записи суммировать каналы", 20, 56, 280, 22},
    {SWC_CHECKBOX, IDC_DIRECT, "\"Прямая\" коммутация", 20, 80, 280, 22, SWS_DISABLED},
    {SWC_CHECKBOX, IDC_DUPLEX, "Дуплексная коммутация", 20, 104, 280, 22},
    {SWC_PUSHCHECK, IDC_SET, "Установить", 20, 136, 130, 26},
    {SWC_PUSHCHECK, IDC_STOP, "Прекратить", 160, 136, 130, 26},
    {SWC_BUTTON, IDC_UPDATE, "Обновить", 10, 184, 100, 26},
    {SWC_BUTTON, IDCANCEL, "Закрыть", 210, 184, 100, 26},
};

}  // namespace

const SWDialogTemplate g_SimplexTemplate{IDD_SIMPLEX, "Установить коммутацию линии", 320, 220, kControls};

CTSimplexDialog::CTSimplexDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_SIMPLEX, dwGlobalLine, pDriver), m_pParentObject(pParent) {
  m_dwCloseCommand = 40031;
}

SWDialog* CTSimplexDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTSimplexDialog>(pParent, dwGlobalLine, pDriver));
}

DWORD CTSimplexDialog::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  m_pLinks = m_pDriver->lpGetLinkTable();
  m_dwLineCount = std::min(m_pDriver->dwGetLineCount(), KORVET_GLOBAL_LINES);
  m_pSources = _Add<SWComboBox>(hGetInstance(), this, IDC_SOURCE);
  m_dwDirect = m_pCfg->dwDirectSwitch;
  EnableItem(IDC_DIRECT, FALSE);
  CheckItem(IDC_DIRECT, m_dwDirect != 0 ? 1u : 0u);
  m_dwSumOnRecord = m_pCfg->dwSumOnRecord;
  CheckItem(IDC_SUM, m_dwSumOnRecord != 0 ? 1u : 0u);
  _Refresh();
  return 0;
}

BOOL CTSimplexDialog::_blIsCandidate(DWORD dwGlobalLine) const {
  DWORD dwLine = 0;
  CTQuillMBoard* pBoard = m_pDriver->lpGetBoardByLine(dwGlobalLine, &dwLine);
  if (!pBoard) return FALSE;
  switch (pBoard->dwGetLineKind(dwLine)) {
    case LINE_KIND_ACCU:
    case LINE_KIND_H100: return TRUE;
    case LINE_KIND_FXOM:
    case LINE_KIND_FXO:
    case LINE_KIND_FXS: return pBoard->blIsLineActive(dwLine) && !pBoard->blIsLineBreak(dwLine);
    case LINE_KIND_E1TS: return pBoard->blIsVoiceReady(dwLine);
    default: return FALSE;
  }
}

void CTSimplexDialog::_EnableSwitchControls(BOOL blEnable) {
  EnableItems(blEnable, IDC_SOURCE, IDC_DUPLEX, IDC_SET, IDC_STOP, IDC_SUM, 0u);
}

void CTSimplexDialog::_Refresh() {
  const DWORD dwRemembered = m_dwSource;
  m_pSources->dwReset();
  if (m_dwDirect == 0 && !_blIsCandidate(m_dwGlobalLine)) {
    _EnableSwitchControls(FALSE);
    return;
  }
  _EnableSwitchControls(TRUE);
  const DWORD dwOwnSource = m_pLinks->dwGetSource(m_dwGlobalLine);
  if (dwOwnSource != KORVET_NONE) {
    m_pSources->dwInsertSringToEnd("%u", dwOwnSource);
    m_pSources->dwSelect(0);
    m_dwSource = dwOwnSource;
    CheckItem(IDC_SET, 1);
    if (m_pLinks->dwGetSource(dwOwnSource) == m_dwGlobalLine) {
      CheckItem(IDC_DUPLEX, 1);
      m_dwDuplex = 1;
    }
    _EnableSwitchControls(FALSE);
    EnableItem(IDC_STOP, TRUE);
    return;
  }
  for (DWORD dwLine = 0; dwLine < m_dwLineCount; ++dwLine) {
    if (dwLine == m_dwGlobalLine) continue;
    BOOL blListed = FALSE;
    if (m_dwDirect == 0) {
      blListed = _blIsCandidate(dwLine) && m_pDriver->dwGetLineConference(dwLine) == KORVET_NONE;
    } else {
      DWORD dwLocal = 0;
      CTQuillMBoard* pBoard = m_pDriver->lpGetBoardByLine(dwLine, &dwLocal);
      if (!pBoard) break;
      blListed = pBoard == m_pBoard && m_pDriver->dwGetLineConference(dwLine) == KORVET_NONE;
    }
    if (blListed && m_dwDuplex != 0 && m_pLinks->blIsDuplex(dwLine)) blListed = FALSE;
    if (blListed) m_pSources->dwInsertSringToEnd("%u", dwLine);
  }
  if (m_pSources->dwGetCount() == 0) {
    _EnableSwitchControls(FALSE);
    return;
  }
  if (dwRemembered == 0 || m_pSources->dwSelectString("%u", dwRemembered) == CB_ERR_SW) m_pSources->dwSelect(0);
  m_dwSource = _dwChosenFromList();
  EnableItem(IDC_STOP, FALSE);
  EnableItems(TRUE, IDC_DUPLEX, IDC_SUM, 0u);
}

DWORD CTSimplexDialog::_dwChosenFromList() const {
  return dwSelectedNumber(m_pSources, KORVET_NONE);
}

void CTSimplexDialog::_OnSelection() {
  m_dwSource = _dwChosenFromList();
  if (m_pLinks->dwGetSource(m_dwGlobalLine) != KORVET_NONE) {
    EnableItem(IDC_SET, FALSE);
    EnableItem(IDC_STOP, TRUE);
    CheckItem(IDC_SET, 1);
  } else {
    EnableItem(IDC_SET, TRUE);
    EnableItem(IDC_STOP, FALSE);
    CheckItem(IDC_STOP, 1);
  }
}

void CTSimplexDialog::_Record(DWORD dwLine, DWORD dwSource, DWORD dwOn) {
  if (dwOn) {
    m_pLinks->SetSource(dwLine, dwSource);
  } else {
    m_pLinks->ClearEntry(dwLine);
  }
  SetSwitchingCell(lpLinesList(m_pParentObject), dwLine, "SmplxSrc", dwOn ? dwSource : KORVET_NONE);
}

DWORD CTSimplexDialog::_dwSwitch(DWORD dwSource, DWORD dwOn) {
  DWORD dwSourceLine = 0;
  CTQuillMBoard* pSourceBoard = dwSource < KORVET_GLOBAL_LINES ? m_pDriver->lpGetBoardByLine(dwSource, &dwSourceLine) : nullptr;
  if (!pSourceBoard) return 6;
  DWORD dwError = m_pBoard->dwSetSimplexSwitch(m_dwLine, pSourceBoard->dwGetBoardHandle(), dwSourceLine, dwOn, m_dwDirect,
                                               m_dwSumOnRecord);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetSimplexSwitch for simplex", dwError, 0);
    return dwError;
  }
  _Record(m_dwGlobalLine, dwSource, dwOn);
  if (m_dwDuplex == 0) return 0;
  dwError = pSourceBoard->dwSetSimplexSwitch(dwSourceLine, m_pBoard->dwGetBoardHandle(), m_dwLine, dwOn, m_dwDirect,
                                             m_dwSumOnRecord);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetSimplexSwitch for duplex", dwError, 0);
    return 0;
  }
  _Record(dwSource, m_dwGlobalLine, dwOn);
  return 0;
}

DWORD CTSimplexDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case IDC_SOURCE:
      if (dwCode == CBN_SELCHANGE) _OnSelection();
      return 1;
    case IDC_SET:
      if (!dwIsItemChecked(IDC_SET)) return 1;
      if (_dwSwitch(m_dwSource, 1) == 0) {
        CheckItem(IDC_STOP, 0);
        _EnableSwitchControls(FALSE);
        EnableItem(IDC_STOP, TRUE);
      }
      return 1;
    case IDC_STOP:
      if (!dwIsItemChecked(IDC_STOP)) return 1;
      if (_dwSwitch(m_pLinks->dwGetSource(m_dwGlobalLine) != KORVET_NONE ? m_pLinks->dwGetSource(m_dwGlobalLine)
                                                                          : m_dwSource,
                    0) == 0) {
        CheckItem(IDC_SET, 0);
        _EnableSwitchControls(TRUE);
        EnableItem(IDC_STOP, FALSE);
      }
      _Refresh();
      return 1;
    case IDC_DUPLEX:
      m_dwDuplex = dwIsItemChecked(IDC_DUPLEX);
      _Refresh();
      return 1;
    case IDC_UPDATE:
      _Refresh();
      return 1;
    case IDC_SUM:
      m_dwSumOnRecord = dwIsItemChecked(IDC_SUM);
      m_pCfg->dwSumOnRecord = m_dwSumOnRecord;
      _Store(&TLineCfg::dwSumOnRecord);
      return 1;
    default:
      return 0;
  }
}
