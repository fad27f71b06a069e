// The FXS hardware dialog for the selected subscriber lines.
#include <CTHardParams.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>

// Edits the FXS hardware parameters of the selected lines through one shared panel. dwOnCreate
// fills the panel from the first matching record, or destroys the window when there is none.
// Apply, a radio button or a slider move then leads to _Walk, which hands _blWalk two callbacks:
// one builds a parameter block per line and sends it to that line's board, the other copies the
// panel into a line record.
CTGroupFxsHardParams::CTGroupFxsHardParams(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_FXS_HARD_PARAMS, pList, pDriver) {
  m_dwCloseCommand = 40071;
}

SWDialog* CTGroupFxsHardParams::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupFxsHardParams>(pParent, pList, pDriver));
}

DWORD CTGroupFxsHardParams::dwOnCreate() {
  auto pCfg = std::make_unique<TLineCfg>();
  if (!_blFirstRecord(KIND_BIT(LINE_KIND_FXS), pCfg.get())) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  SetIcon(KORVET_DIALOG_ICON);
  WCHAR wszCaption[128] = {};
  iLoadString(IDS_GROUP_FXS_HARD, wszCaption, 128);
  SetCaptionW(wszCaption);
  ShowItem(IDC_HARD_APPLY, TRUE);
  // Load comes before Create, so the panel already holds the record's values when its controls are
  // made.
  m_Panel.Load(*pCfg);
  m_Panel.Create(this);
  return 0;
}

void CTGroupFxsHardParams::_Walk() {
  _blWalk(
      KIND_BIT(LINE_KIND_FXS), "CTQuillMBoard::dwSetFxsParameters",
      [this](const TGroupLine& line) {
        TFxsParameters params;
        m_Panel.BuildFxs(&params, line.dwLine);
        return line.pBoard->dwSetFxsParameters(&params);
      },
      [this](TLineCfg& cfg) { m_Panel.Apply(&cfg); });
}

DWORD CTGroupFxsHardParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  // This branch only resets the panel; it does not call _Walk itself.
  if (dwControlId == IDC_HARD_DEFAULTS) {
    m_Panel.Defaults();
    return 1;
  }
  if (dwControlId != IDC_HARD_APPLY && !m_Panel.blIsRadio(dwControlId)) return 0;
  _Walk();
  return 1;
}

DWORD CTGroupFxsHardParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_Panel.blOnSlider(uMsg, wParam, lParam)) {
    _Walk();
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
