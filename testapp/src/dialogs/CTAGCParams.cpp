// The record AGC dialog of one line.
#include <CTRecordDialogs.h>

#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"

namespace {

// Lets the user set the recording AGC of one line with a checkbox and three sliders. The controls
// are bound to fields of m_pCfg, and after a change _Apply stores these fields and sends them to
// the board. The checkbox arrives as a command, which the base class sees first; slider messages
// are tried here before the base class gets them.
constexpr DWORD kAgcOn = 1125;

// The ids tie this table to dwOnCreate, where slider 1127, for example, is paired with label 1129.
// The labels start empty and are filled by _ShowLabels.
const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "АРУ записи", 10, 10, 320, 236},
    {SWC_CHECKBOX, kAgcOn, "Разрешить АРУ записи", 20, 30, 300, 22},
    {SWC_GROUPBOX, 0, "Динамический диапазон", 20, 56, 300, 58},
    {SWC_TRACKBAR, 1127, "", 30, 78, 200, 26},
    {SWC_STATIC, 1129, "", 240, 80, 70, 20},
    {SWC_GROUPBOX, 0, "Постоянная времени", 20, 118, 300, 58},
    {SWC_TRACKBAR, 1131, "", 30, 140, 200, 26},
    {SWC_STATIC, 1133, "", 240, 142, 70, 20},
    {SWC_GROUPBOX, 0, "Порог шума для отключения АРУЗ", 20, 180, 300, 58},
    {SWC_TRACKBAR, 1136, "", 30, 202, 200, 26},
    {SWC_STATIC, 1153, "", 240, 204, 70, 20},
    {SWC_DEFBUTTON, IDOK, "OK", 230, 256, 100, 26},
};

// Indexed by slider position. The steps are uneven, so a table takes the place of a formula.
constexpr const char* kAgcTimeTexts[16] = {"0.1", "0.15", "0.2", "0.25", "0.3", "0.4", "0.5", "0.6",
                                           "0.7", "0.8",  "1",   "1.2",  "1.5", "2",   "3",   "6"};

}  // namespace

const SWDialogTemplate g_AgcParamsTemplate{IDD_AGC_PARAMS, "Параметры АРУ записи. Линия", 340, 292, kControls};

// The mask keeps the index inside the table: 14 gives "3", and 16 would wrap round to "0.1".
const char* pszAgcTimeText(DWORD dwTime) { return kAgcTimeTexts[dwTime & 15]; }

CTAGCParams::CTAGCParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_AGC_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40019;
}

SWDialog* CTAGCParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTAGCParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTAGCParams::dwOnCreate() {
  // Must come first and succeed, since the controls below are bound to m_pCfg.
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  m_pRange = _Add<SWTrackBar>(this, 1127, 0, 15, &m_pCfg->dwRecAgcRange, 1129);
  m_pTime = _Add<SWTrackBar>(this, 1131, 0, 15, &m_pCfg->dwRecAgcTime, 1133);
  m_pThreshold = _Add<SWTrackBar>(this, 1136, 0, 15, &m_pCfg->dwRecAgcThreshold, 1153);
  _Add<SWCheckBox>(this, kAgcOn, &m_pCfg->dwRecAgcOn);
  // The 0 ends the id list. The checkbox is not in the group, or it could not be used to switch
  // the AGC on again.
  m_pGroup = _Add<SWControlGroup>(this, 1127, 1129, 1131, 1133, 1136, 1153, 0);
  m_pGroup->SetEnable(m_pCfg->dwRecAgcOn != 0);
  _ShowLabels();
  return 0;
}

void CTAGCParams::_ShowLabels() {
  m_pRange->wSetText("%d dB", 3 * static_cast<int>(m_pCfg->dwRecAgcRange));
  m_pTime->wSetText("%s сек", pszAgcTimeText(m_pCfg->dwRecAgcTime));
  // Position 8 shows 6 * 8 - 84 = -36 dB. The cast comes before the subtraction because an
  // unsigned result would wrap below zero.
  m_pThreshold->wSetText("%d dB", 6 * static_cast<int>(m_pCfg->dwRecAgcThreshold) - 84);
}

void CTAGCParams::_Apply() {
  DWORD dwError = m_pBoard->dwSetAgcRecParams(m_dwLine, m_pCfg->dwRecAgcOn, m_pCfg->dwRecAgcRange, m_pCfg->dwRecAgcTime,
                                              m_pCfg->dwRecAgcThreshold, 0);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetAgcRecParams", dwError, 0);
    return;
  }
  _Store(&TLineCfg::dwRecAgcOn, &TLineCfg::dwRecAgcRange, &TLineCfg::dwRecAgcTime, &TLineCfg::dwRecAgcThreshold);
}

DWORD CTAGCParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId != kAgcOn) return 0;
  m_pGroup->SetEnable(m_pCfg->dwRecAgcOn != 0);
  _Apply();
  return 1;
}

DWORD CTAGCParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (SWTrackBar* pBar : {m_pRange, m_pTime, m_pThreshold}) {
    // The null test covers messages that arrive before dwOnCreate has made the sliders.
    if (pBar && pBar->dwIsTouch(uMsg, wParam, lParam)) {
      _ShowLabels();
      _Apply();
      return 0;
    }
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
