// The acoustic start and stop dialog of one line.
#include <CTDetectorDialogs.h>

#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"

namespace {

// Sets the acoustic start level and stop time of one line, with a checkbox that enables them.
// dwOnCreate binds the controls to m_pCfg, and every later change goes through _Send, which stores
// the three fields and passes them to the board. A checkbox change also enables or disables the
// sliders, while a slider change refreshes the labels.
const SWControlTemplate kControls[] = {
    {SWC_CHECKBOX, 1246, "Разрешить квитанции акустопуска", 10, 10, 300, 22},
    {SWC_GROUPBOX, 0, "Акустопуск", 10, 40, 300, 60},
    {SWC_TRACKBAR, 1111, "", 20, 62, 200, 26},
    {SWC_STATIC, 1119, "", 230, 64, 70, 20},
    {SWC_GROUPBOX, 0, "Акустостоп", 10, 106, 300, 60},
    {SWC_TRACKBAR, 1121, "", 20, 128, 200, 26},
    {SWC_STATIC, 1123, "", 230, 130, 70, 20},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 210, 176, 100, 26},
};

}  // namespace

const SWDialogTemplate g_AccuParamsTemplate{IDD_ACCU_PARAMS, "Настройка акустопуска. Линия", 320, 212, kControls};

CTAccuParams::CTAccuParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_ACCU_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40017;
}

SWDialog* CTAccuParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTAccuParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTAccuParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  _Add<SWCheckBox>(this, 1246, &m_pCfg->dwAccuOn);
  m_pStartLevel = _Add<SWTrackBar>(this, 1111, 0, 15, &m_pCfg->dwAccuStartLevel, 1119);
  m_pStopTime = _Add<SWTrackBar>(this, 1121, 0, 15, &m_pCfg->dwAccuStopTime, 1123);
  // The template leaves the labels empty, so they are filled before the first slider move.
  _ShowLabels();
  _Enable();
  return 0;
}

void CTAccuParams::_ShowLabels() {
  // Positions 0 to 15 show -45 to 0 dB; position 8 gives 3 * 8 - 45 = -21 dB.
  m_pStartLevel->wSetText("%d dB", 3 * static_cast<int>(m_pCfg->dwAccuStartLevel) - 45);
  // Counts from one second: position 0 shows 1 and position 2 shows 3.
  m_pStopTime->wSetText("%d сек", static_cast<int>(m_pCfg->dwAccuStopTime) + 1);
}

// Checkbox 1246 is left out so that it stays usable; the 0 ends the list.
void CTAccuParams::_Enable() { EnableItems(m_pCfg->dwAccuOn != 0 ? TRUE : FALSE, 1111, 1119, 1121, 1123, 0); }

void CTAccuParams::_Send() {
  DWORD dwError =
      m_pBoard->dwSetAccuParams(m_dwLine, m_pCfg->dwAccuOn, m_pCfg->dwAccuStartLevel, m_pCfg->dwAccuStopTime);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetAccuParams", dwError, 0);
    return;
  }
  _Store(&TLineCfg::dwAccuOn, &TLineCfg::dwAccuStartLevel, &TLineCfg::dwAccuStopTime);
}

DWORD CTAccuParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  // A command that the base class has handled is not looked at again.
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId != 1246) return 0;
  _Enable();
  _Send();
  return 1;
}

DWORD CTAccuParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Either slider leads to the same steps, because _Send passes all the values and not just the
  // changed one.
  if (m_pStartLevel && (m_pStartLevel->dwIsTouch(uMsg, wParam, lParam) || m_pStopTime->dwIsTouch(uMsg, wParam, lParam))) {
    _ShowLabels();
    _Send();
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
