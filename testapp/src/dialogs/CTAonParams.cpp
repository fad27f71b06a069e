// The caller-number (AON) detector dialog of one line.
#include <CTDetectorDialogs.h>

#include <quill/enums.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Sets the caller-number detector of one line through a group of mode buttons and four sliders. A
// change of mode or slider goes through _Send, which stores the values and passes them to the
// board, while the defaults button only updates the controls and the stored settings. The control
// table, the labels and the enabling of the sliders rely on shared definitions, to which this
// dialog adds its two buttons.
constexpr auto kControls = JoinControls(kAonControls, std::array<SWControlTemplate, 2>{{
    {SWC_BUTTON, 11398, "По умолчанию", 10, 386, 120, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 210, 386, 100, 26},
}});

}  // namespace

const SWDialogTemplate g_AonParamsTemplate{IDD_AON_PARAMS, "Параметры АОН. Линия", 320, 422, kControls};

CTAonParams::CTAonParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_AON_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40011;
}

// Opens only for FXOM, FXO and H.100 lines. The caller must expect nullptr for other kinds, and
// pDriver must be valid because the kind is asked from it first.
SWDialog* CTAonParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  DWORD dwKind = pDriver->dwGetLineKind(dwGlobalLine);
  if (dwKind != LINE_KIND_FXOM && dwKind != LINE_KIND_FXO && dwKind != LINE_KIND_H100) return nullptr;
  return CreateModelessDialog(std::make_unique<CTAonParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTAonParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  m_pMode = _Add<SWRadioButtonGroup>(this, &m_pCfg->dwAonMode, 1057, 1059, 1061, 11348, 11349, 0);
  // The order amplitude, delay, duration, retries is fixed: the label helper receives the values
  // in this order, and the defaults button addresses the sliders by index.
  m_apSlider[0] = _Add<SWTrackBar>(this, 1064, 0, 15, &m_pCfg->dwAonAmplitude, 1069);
  m_apSlider[1] = _Add<SWTrackBar>(this, 1072, 0, 15, &m_pCfg->dwAonDelay, 1075);
  m_apSlider[2] = _Add<SWTrackBar>(this, 1089, 0, 15, &m_pCfg->dwAonDuration, 1099);
  m_apSlider[3] = _Add<SWTrackBar>(this, 1107, 0, 15, &m_pCfg->dwAonRetries, 1115);
  _ShowLabels();
  // The sliders are usable in modes 1 and 2 only; dwOnCommand applies the same test on each change
  // of mode.
  _EnableSliders(m_pCfg->dwAonMode == 1 || m_pCfg->dwAonMode == 2);
  return 0;
}

void CTAonParams::_ShowLabels() {
  ShowAonLabels(m_apSlider, m_pCfg->dwAonAmplitude, m_pCfg->dwAonDelay, m_pCfg->dwAonDuration, m_pCfg->dwAonRetries);
}

void CTAonParams::_EnableSliders(BOOL blEnable) { EnableAonSliders(this, m_apSlider, blEnable); }

void CTAonParams::_Send() {
  if (m_pCfg->dwAonMode > 5) m_pCfg->dwAonMode = 1;
  DWORD dwError = m_pBoard->dwSetAonParams(m_dwLine, m_pCfg->dwAonMode, m_pCfg->dwAonAmplitude, m_pCfg->dwAonDelay,
                                           m_pCfg->dwAonDuration, m_pCfg->dwAonRetries);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetAonParams", dwError, 0);
    return;
  }
  _Store(&TLineCfg::dwAonMode, &TLineCfg::dwAonAmplitude, &TLineCfg::dwAonDelay, &TLineCfg::dwAonDuration,
         &TLineCfg::dwAonRetries);
}

DWORD CTAonParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case 1057:
    case 1059:
    case 1061:
    case 11348:
    case 11349:
      // Tests the bound mode value and not the button id, so the sliders follow the value that
      // _Send uses next.
      _EnableSliders(m_pCfg->dwAonMode == 1 || m_pCfg->dwAonMode == 2);
      _Send();
      return 1;
    case 11398:
      // The defaults are shown and kept; the next change sends them.
      m_pMode->Check(1057);
      // Positions 15, 3, 3 and 3 are the same AON values that LineDefaults gives a new record.
      m_apSlider[0]->SetPos(15);
      m_apSlider[1]->SetPos(3);
      m_apSlider[2]->SetPos(3);
      m_apSlider[3]->SetPos(3);
      _ShowLabels();
      // No test is needed here: the default mode in LineDefaults is 1, one of the two that use the
      // sliders.
      _EnableSliders(TRUE);
      _Store(&TLineCfg::dwAonMode, &TLineCfg::dwAonAmplitude, &TLineCfg::dwAonDelay, &TLineCfg::dwAonDuration,
             &TLineCfg::dwAonRetries);
      return 1;
    default:
      return 0;
  }
}

DWORD CTAonParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (SWTrackBar* pSlider : m_apSlider) {
    // The first slider that claims the message ends the search, and the base class does not see
    // that message.
    if (pSlider && pSlider->dwIsTouch(uMsg, wParam, lParam)) {
      _ShowLabels();
      _Send();
      return 0;
    }
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
