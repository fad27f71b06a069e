// The FXS hardware dialog of one subscriber line.
#include <CTHardParams.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>

// Lets the user tune the hardware settings of one FXS line. dwOnCreate loads the line record into
// m_Panel and creates its controls. Slider moves, seen in dwMessageHandler, and radio clicks, seen
// in dwOnCommand, both lead to _dwSetFxsParams, which sends the whole set to the board and saves
// it once accepted.
CTFxsHardParams::CTFxsHardParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_FXS_HARD_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40067;
}

SWDialog* CTFxsHardParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTFxsHardParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTFxsHardParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  // The panel's settings apply to FXS lines only, so for another kind the window is destroyed and
  // creation reports failure.
  if (m_dwKind != LINE_KIND_FXS) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  SetIcon(KORVET_DIALOG_ICON);
  m_Panel.Load(*m_pCfg);
  m_Panel.Create(this);
  return 0;
}

void CTFxsHardParams::_dwSetFxsParams() {
  TFxsParameters params;
  m_Panel.BuildFxs(&params, m_dwLine);
  DWORD dwError = m_pBoard->dwSetFxsParameters(&params);
  if (dwError != 0) {
    iShowBoardError("'_dwSetFxsParams'.CTQuillMBoard::dwSetFxsParameters", dwError, 0);
    return;
  }
  // The record follows the board: after an error it keeps its earlier values.
  m_Panel.Apply(m_pCfg.get());
  _Store(&TLineCfg::dwFxsOffHookMs, &TLineCfg::dwFxsOnHookMs, &TLineCfg::dwFxsFlashMs, &TLineCfg::dwFxsPulseMs,
         &TLineCfg::dwFxsPauseMs, &TLineCfg::iGainIn, &TLineCfg::iGainOut, &TLineCfg::dwDtmfMs,
         &TLineCfg::dwDtmfPauseMs, &TLineCfg::dwFxsVoltage, &TLineCfg::dwPassiveVoltage, &TLineCfg::dwFxsPolarity,
         &TLineCfg::dwPulseDialVoltage);
  _SaveRecord();
}

DWORD CTFxsHardParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId == IDC_HARD_DEFAULTS) {
    m_Panel.Defaults();
    return 1;
  }
  // Ids that are not the panel's radios return 0, meaning not handled here.
  if (!m_Panel.blIsRadio(dwControlId)) return 0;
  _dwSetFxsParams();
  return 1;
}

DWORD CTFxsHardParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_Panel.blOnSlider(uMsg, wParam, lParam)) {
    _dwSetFxsParams();
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
