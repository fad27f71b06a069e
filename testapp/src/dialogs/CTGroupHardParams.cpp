// The hardware dialogs for the selected subscriber lines (FXS) and exchange
// lines (FXO and FXOM).
#include <CTHardParams.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>

// Holds the common behaviour of the FXS and FXO hardware dialogs, with the differences passed to
// the base constructor: dialog, close command, line kinds, caption and panel type. The base class
// loads the panel from the first matching record and turns commands and slider moves into a call
// of _Walk. Each derived class supplies its own _Walk, which builds the right parameter structure
// per line and sends it to the board.
CTGroupHardParams::CTGroupHardParams(SWObject* pParent, DWORD dwDialogId, DWORD dwCloseCommand, DWORD dwKinds,
                                     DWORD dwCaptionId, BOOL blFxs, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, dwDialogId, pList, pDriver),
      m_Panel(blFxs),
      m_dwKinds(dwKinds),
      m_dwCaptionId(dwCaptionId) {
  m_dwCloseCommand = dwCloseCommand;
}

DWORD CTGroupHardParams::dwOnCreate() {
  auto pCfg = std::make_unique<TLineCfg>();
  // A window without a matching line would have nothing to load into the panel, so it is destroyed
  // before any control is made.
  if (!_blFirstRecord(m_dwKinds, pCfg.get())) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  SetIcon(KORVET_DIALOG_ICON);
  // Zero-filled, so the caption is an empty string if the load writes nothing.
  WCHAR wszCaption[128] = {};
  iLoadString(m_dwCaptionId, wszCaption, 128);
  SetCaptionW(wszCaption);
  ShowItem(IDC_HARD_APPLY, TRUE);
  m_Panel.Load(*pCfg);
  m_Panel.Create(this);
  return 0;
}

DWORD CTGroupHardParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId == IDC_HARD_DEFAULTS) {
    m_Panel.Defaults();
    return 1;
  }
  // Radio buttons take effect at once, just like Apply; other ids are reported as not handled.
  if (dwControlId != IDC_HARD_APPLY && !m_Panel.blIsRadio(dwControlId)) return 0;
  _Walk();
  return 1;
}

DWORD CTGroupHardParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_Panel.blOnSlider(uMsg, wParam, lParam)) {
    _Walk();
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}

CTGroupFxsHardParams::CTGroupFxsHardParams(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupHardParams(pParent, IDD_FXS_HARD_PARAMS, 40071, KIND_BIT(LINE_KIND_FXS), IDS_GROUP_FXS_HARD, TRUE, pList,
                        pDriver) {}

SWDialog* CTGroupFxsHardParams::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupFxsHardParams>(pParent, pList, pDriver));
}

void CTGroupFxsHardParams::_Walk() {
  _blWalk(
      m_dwKinds, "CTQuillMBoard::dwSetFxsParameters",
      [this](const TGroupLine& line) {
        TFxsParameters params;
        // The block is built inside the callback because it carries the number of the line it is
        // meant for.
        m_Panel.BuildFxs(&params, line.dwLine);
        return line.pBoard->dwSetFxsParameters(&params);
      },
      [this](TLineCfg& cfg) { m_Panel.Apply(&cfg); });
}

// Both exchange line kinds share one panel and one parameter structure, so their bits are joined
// in a single mask. FALSE selects the panel's non-FXS form, which has to agree with the BuildFxo
// call in _Walk.
CTGroupFxoHardParams::CTGroupFxoHardParams(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupHardParams(pParent, IDD_FXO_HARD_PARAMS, 40073, KIND_BIT(LINE_KIND_FXO) | KIND_BIT(LINE_KIND_FXOM),
                        IDS_GROUP_FXO_HARD, FALSE, pList, pDriver) {}

SWDialog* CTGroupFxoHardParams::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupFxoHardParams>(pParent, pList, pDriver));
}

void CTGroupFxoHardParams::_Walk() {
  _blWalk(
      m_dwKinds, "CTQuillMBoard::dwSetFxoParameters",
      [this](const TGroupLine& line) {
        TFxoParameters params;
        m_Panel.BuildFxo(&params, line.dwLine);
        return line.pBoard->dwSetFxoParameters(&params);
      },
      [this](TLineCfg& cfg) { m_Panel.Apply(&cfg); });
}
