// The off-hook, ring and line-break thresholds of one exchange line.
#include <CTDetectorDialogs.h>

#include <quill/enums.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Sets the voltage thresholds of an FXO or FXOM line. The sliders and the radio group are bound to
// fields of m_pCfg, so a handler finds the new value already there; it then refreshes the display,
// stores the fields and sends them to the board. The values travel in two pairs, off-hook with
// ring and break mode with break threshold, each pair by its own board call.
constexpr auto kControls = JoinControls(kThresholdControls, std::array<SWControlTemplate, 1>{{
    {SWC_DEFBUTTON, IDOK, "Закрыть", 210, 278, 100, 26},
}});

// One entry for each slider position: steps of 2 V up to 24, then of 4 V, so position 8 is 28 V.
constexpr int kOffHookVolts[16] = {10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56};
constexpr int kRingVolts[4] = {40, 70, 100, 130};

}  // namespace

const SWDialogTemplate g_PhoneParamsTemplate{IDD_PHONE_PARAMS, "Параметры тлф.линии", 320, 314, kControls};

// The mask keeps the index inside the 16 entries: 17 wraps to 1 and gives 12 V.
int iOffHookVolts(DWORD dwValue) { return kOffHookVolts[dwValue & 15]; }
// Likewise for four entries: 5 wraps to 1 and gives 70 V.
int iRingVolts(DWORD dwValue) { return kRingVolts[dwValue & 3]; }

CTPhoneParams::CTPhoneParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_PHONE_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40010;
}

// Returns nullptr for a line kind without these thresholds, so the caller must allow for no
// dialog.
SWDialog* CTPhoneParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  DWORD dwKind = pDriver->dwGetLineKind(dwGlobalLine);
  if (dwKind != LINE_KIND_FXOM && dwKind != LINE_KIND_FXO) return nullptr;
  return CreateModelessDialog(std::make_unique<CTPhoneParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTPhoneParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  m_pOffHook = _Add<SWTrackBar>(this, 1043, 0, 15, &m_pCfg->dwOffHookThreshold, 1046);
  m_pRing = _Add<SWTrackBar>(this, 1050, 0, 3, &m_pCfg->dwRingThreshold, 1054);
  _Add<SWRadioButtonGroup>(this, &m_pCfg->dwBreakMode, 11241, 11242, 11243, 0);
  m_pBreak = _Add<SWTrackBar>(this, 1053, 0, 15, &m_pCfg->dwBreakThreshold, 1056);
  // Needs all three sliders, so it comes after the last of them is made.
  _ShowLabels();
  _EnableBreak();
  return 0;
}

void CTPhoneParams::_ShowLabels() {
  m_pOffHook->wSetText("%d V", iOffHookVolts(m_pCfg->dwOffHookThreshold));
  m_pRing->wSetText("%d V", iRingVolts(m_pCfg->dwRingThreshold));
  // The break threshold has no table; the slider position is the voltage shown.
  m_pBreak->wSetText("%d V", static_cast<int>(m_pCfg->dwBreakThreshold));
}

// Break mode 0 leaves the threshold without a use, so its slider and label are disabled. The last
// 0 ends the ID list.
void CTPhoneParams::_EnableBreak() { EnableItems(m_pCfg->dwBreakMode != 0 ? TRUE : FALSE, 1053, 1056, 0); }

void CTPhoneParams::_SendPhone() {
  DWORD dwError = m_pBoard->dwSetPhoneParams(m_dwLine, m_pCfg->dwOffHookThreshold, m_pCfg->dwRingThreshold);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetPhoneParams", dwError, 0);
    return;
  }
  _Store(&TLineCfg::dwOffHookThreshold, &TLineCfg::dwRingThreshold);
}

void CTPhoneParams::_SendBreak() {
  DWORD dwError = m_pBoard->dwSetBreakDetectionParams(m_dwLine, m_pCfg->dwBreakMode, m_pCfg->dwBreakThreshold);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetBreakDetectionParams", dwError, 0);
    return;
  }
  _Store(&TLineCfg::dwBreakMode, &TLineCfg::dwBreakThreshold);
}

DWORD CTPhoneParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  // The three mode buttons have consecutive IDs, so a range test is enough.
  if (dwControlId < 11241 || dwControlId > 11243) return 0;
  _EnableBreak();
  _SendBreak();
  return 1;
}

DWORD CTPhoneParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Either slider sends both values. The null test covers messages that come before dwOnCreate has
  // made the sliders.
  if (m_pOffHook && (m_pOffHook->dwIsTouch(uMsg, wParam, lParam) || m_pRing->dwIsTouch(uMsg, wParam, lParam))) {
    _ShowLabels();
    _SendPhone();
    return 0;
  }
  if (m_pBreak && m_pBreak->dwIsTouch(uMsg, wParam, lParam)) {
    _ShowLabels();
    _SendBreak();
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
