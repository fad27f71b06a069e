// The FXO hardware dialog of one exchange line.
#include <CTHardParams.h>

#include <CTQuillMBoard.h>

// Lets the user tune the hardware settings of one FXO line. dwOnCreate loads the line record into
// m_Panel, which then creates its controls. A slider move recognised in dwMessageHandler leads to
// _dwSetFxoParams, which sends the panel's values to the board and, if they are accepted, saves
// them in the record.
CTFxoHardParams::CTFxoHardParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_FXO_HARD_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40069;
}

SWDialog* CTFxoHardParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTFxoHardParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTFxoHardParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  // The panel takes its values from the record before it builds its controls.
  m_Panel.Load(*m_pCfg);
  m_Panel.Create(this);
  return 0;
}

void CTFxoHardParams::_dwSetFxoParams() {
  TFxoParameters params;
  m_Panel.BuildFxo(&params, m_dwLine);
  DWORD dwError = m_pBoard->dwSetFxoParameters(&params);
  if (dwError != 0) {
    iShowBoardError("'_dwSetFxoParams'.CTQuillMBoard::dwSetFxoParameters", dwError, 0);
    return;
  }
  // Reached only when the board has taken the values, so a refused setting does not enter the
  // record. Fields left out of the following list would not be passed to _Store.
  m_Panel.Apply(m_pCfg.get());
  _Store(&TLineCfg::dwFxoOffHookOutMs, &TLineCfg::dwFxoOffHookInMs, &TLineCfg::dwFxoOnHookMs,
         &TLineCfg::dwFxoPulseMs, &TLineCfg::dwFxoPauseMs, &TLineCfg::iGainIn, &TLineCfg::iGainOut,
         &TLineCfg::dwDtmfMs, &TLineCfg::dwDtmfPauseMs, &TLineCfg::dwRingFilterMs);
  _SaveRecord();
}

DWORD CTFxoHardParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId != IDC_HARD_DEFAULTS) return 0;
  m_Panel.Defaults();
  return 1;
}

DWORD CTFxoHardParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_Panel.blOnSlider(uMsg, wParam, lParam)) {
    _dwSetFxoParams();
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
