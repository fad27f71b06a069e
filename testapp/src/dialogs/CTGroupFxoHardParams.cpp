// The FXO hardware dialog for the selected exchange lines (FXO and FXOM).
#include <CTHardParams.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>

// Edits the hardware parameters of the selected FXO and FXOM lines through one shared panel,
// m_Panel. The panel starts from the first matching record, and _Walk then spreads its values over
// the selection, to the boards and to the stored records. Radio buttons, sliders and the apply
// button all end in _Walk.
CTGroupFxoHardParams::CTGroupFxoHardParams(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_FXO_HARD_PARAMS, pList, pDriver) {
  m_dwCloseCommand = 40073;
}

SWDialog* CTGroupFxoHardParams::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupFxoHardParams>(pParent, pList, pDriver));
}

DWORD CTGroupFxoHardParams::dwOnCreate() {
  auto pCfg = std::make_unique<TLineCfg>();
  // Without a matching line there is nothing to load, so the window is destroyed before the panel
  // is created.
  if (!_blFirstRecord(KIND_BIT(LINE_KIND_FXO) | KIND_BIT(LINE_KIND_FXOM), pCfg.get())) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  SetIcon(KORVET_DIALOG_ICON);
  WCHAR wszCaption[128] = {};
  iLoadString(IDS_GROUP_FXO_HARD, wszCaption, 128);
  SetCaptionW(wszCaption);
  ShowItem(IDC_HARD_APPLY, TRUE);
  m_Panel.Load(*pCfg);
  m_Panel.Create(this);
  return 0;
}

void CTGroupFxoHardParams::_Walk() {
  _blWalk(
      KIND_BIT(LINE_KIND_FXO) | KIND_BIT(LINE_KIND_FXOM), "CTQuillMBoard::dwSetFxoParameters",
      [this](const TGroupLine& line) {
        // Built afresh for each line because the structure carries the line number.
        TFxoParameters params;
        m_Panel.BuildFxo(&params, line.dwLine);
        return line.pBoard->dwSetFxoParameters(&params);
      },
      [this](TLineCfg& cfg) { m_Panel.Apply(&cfg); });
}

DWORD CTGroupFxoHardParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId == IDC_HARD_DEFAULTS) {
    // No _Walk follows here, unlike after a radio button or slider.
    m_Panel.Defaults();
    return 1;
  }
  if (dwControlId != IDC_HARD_APPLY && !m_Panel.blIsRadio(dwControlId)) return 0;
  _Walk();
  return 1;
}

DWORD CTGroupFxoHardParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_Panel.blOnSlider(uMsg, wParam, lParam)) {
    _Walk();
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
