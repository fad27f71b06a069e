// The VOX, VAD and DTMF detector dialog of one line.
#include <CTDetectorDialogs.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"

namespace {

// Lets the user set the VOX, VAD and DTMF detector parameters of one line, applying each change at
// once. dwOnCreate makes the controls and shows the values from m_pCfg. Slider messages are caught
// in dwMessageHandler and go to _OnSlider, while the VOX check box and the two detector mode
// buttons arrive in dwOnCommand. A slider or mode value enters m_pCfg and is passed to _Store only
// after the board has accepted it.
const SWControlTemplate kControls[] = {
    {SWC_CHECKBOX, 1150, "Разрешить VOX", 10, 10, 300, 22},
    {SWC_GROUPBOX, 1038, "Уровень срабатывания VOX", 10, 38, 300, 56},
    {SWC_TRACKBAR, 1158, "", 20, 60, 200, 26},
    {SWC_STATIC, 1160, "", 230, 62, 70, 20},
    {SWC_GROUPBOX, 1039, "Время срабатывания VOX", 10, 100, 300, 56},
    {SWC_TRACKBAR, 1155, "", 20, 122, 200, 26},
    {SWC_STATIC, 1164, "", 230, 124, 70, 20},
    {SWC_GROUPBOX, 1184, "Порог VAD", 10, 162, 300, 56},
    {SWC_TRACKBAR, 1228, "", 20, 184, 200, 26},
    {SWC_STATIC, 1187, "Порог:", 230, 186, 40, 20},
    {SWC_STATIC, 1223, "", 270, 186, 30, 20},
    {SWC_GROUPBOX, 0, "Чувствительность DTMF детектора", 10, 224, 300, 56},
    {SWC_TRACKBAR, 1230, "", 20, 246, 200, 26},
    {SWC_STATIC, 1225, "", 230, 248, 70, 20},
    {SWC_RADIO, 11246, "Только при поднятой трубке", 10, 288, 300, 22, SWS_GROUP},
    {SWC_RADIO, 11247, "Всегда", 10, 312, 300, 22},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 210, 342, 100, 26},
};

// Indexed by slider position, in seconds. The steps are uneven, so the time cannot be computed
// from the position: 7 is 1.0 and 8 is 2.0.
constexpr const char* kVoxTimes[16] = {"0.06", "0.10", "0.14", "0.20", "0.30", "0.40", "0.60", "1.0",
                                       "2.0",  "2.5",  "3.0",  "3.5",  "4.0",  "4.5",  "5.0",  "5.5"};
// Each position lowers the value by 3 dB down to -36 at position 12. Positions 13 to 15 show the
// same -36, though the board is still sent the position itself.
constexpr const char* kDtmfSensitivity[16] = {"0",   "-3",  "-6",  "-9",  "-12", "-15", "-18", "-21",
                                              "-24", "-27", "-30", "-33", "-36", "-36", "-36", "-36"};

// The driver takes the DTMF sensitivity only on analogue lines.
BOOL blHasDtmfSensitivity(DWORD dwKind) {
  return dwKind == LINE_KIND_FXOM || dwKind == LINE_KIND_ACCU || dwKind == LINE_KIND_FXO || dwKind == LINE_KIND_FXS;
}

}  // namespace

const SWDialogTemplate g_VVParamsTemplate{IDD_VV_PARAMS, "Параметры VOX, VAD и DTMF. Канал ", 320, 378, kControls};

// The mask keeps any value inside the 16 entries: 17 reads entry 1, "0.10".
const char* VoxTimeText(DWORD dwValue) { return kVoxTimes[dwValue & 15]; }
const char* DtmfSensitivityText(DWORD dwValue) { return kDtmfSensitivity[dwValue & 15]; }

CTVVParams::CTVVParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_VV_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40015;
}

SWDialog* CTVVParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  // The dialog is handed over in a unique_ptr, so the caller of lpCreate does not own the pointer
  // it gets back.
  return CreateModelessDialog(std::make_unique<CTVVParams>(pParent, dwGlobalLine, pDriver));
}

DWORD CTVVParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  _Add<SWCheckBox>(this, 1150, &m_pCfg->dwVoxOn);
  m_pVoxLevel = _Add<SWTrackBar>(this, 1158, 0, 15, nullptr, 1160);
  m_pVoxTime = _Add<SWTrackBar>(this, 1155, 0, 15, nullptr, 1164);
  m_pVad = _Add<SWTrackBar>(this, 1228, 0, 15, nullptr, 1223);
  m_pDtmf = _Add<SWTrackBar>(this, 1230, 0, 15, nullptr, 1225);
  m_pVoxLevel->SetPos(static_cast<int>(m_pCfg->dwVoxLevel));
  m_pVoxTime->SetPos(static_cast<int>(m_pCfg->dwVoxTime));
  m_pVad->SetPos(static_cast<int>(m_pCfg->dwVadThreshold));
  m_pDtmf->SetPos(static_cast<int>(m_pCfg->dwDtmfSensitivity));
  m_pVoxLevel->wSetText("%d dB", 3 * static_cast<int>(m_pCfg->dwVoxLevel));
  m_pVoxTime->wSetText("%s сек", VoxTimeText(m_pCfg->dwVoxTime));
  m_pVad->wSetText("%d", static_cast<int>(m_pCfg->dwVadThreshold));
  m_pDtmf->wSetText("%s dB", DtmfSensitivityText(m_pCfg->dwDtmfSensitivity));
  _EnableVox();
  // The driver takes no VAD on ISDNM monitoring lines either.
  BOOL blVad = m_dwKind != LINE_KIND_E1TS && m_dwKind != LINE_KIND_E1MON && m_dwKind != LINE_KIND_ISDNM;
  EnableItems(blVad, 1228, 1223, 1184, 1187, 0);
  EnableItems(blHasDtmfSensitivity(m_dwKind), 1230, 1225, 0);
  CheckItem(11246, m_pCfg->dwDtmfDetectorMode != 1);
  CheckItem(11247, m_pCfg->dwDtmfDetectorMode == 1);
  return 0;
}

void CTVVParams::_EnableVox() { EnableItems(m_pCfg->dwVoxOn != 0 ? TRUE : FALSE, 1158, 1160, 1155, 1164, 1038, 1039, 0); }

// The board takes the switch, level and time in one call, so a slider passes its new value
// together with the stored value of the other. The record is left to the caller, which updates it
// only on a return of 0.
DWORD CTVVParams::_dwSendVox(DWORD dwLevel, DWORD dwTime) {
  DWORD dwError = m_pBoard->dwSetVoxParams(m_dwLine, m_pCfg->dwVoxOn, dwLevel, dwTime);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwSetVoxParams", dwError, 0);
  return dwError;
}

DWORD CTVVParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  // The base class sees the command first, and a nonzero result means it has dealt with it.
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId == 1150) {
    _EnableVox();
    _Store(&TLineCfg::dwVoxOn);
    _dwSendVox(m_pCfg->dwVoxLevel, m_pCfg->dwVoxTime);
    return 1;
  }
  if (dwControlId == 11246 || dwControlId == 11247) {
    DWORD dwMode = dwControlId == 11247 ? 1 : 0;
    CheckItem(11246, 0);
    CheckItem(11247, 0);
    CheckItem(dwControlId, 1);
    DWORD dwError = m_pBoard->dwSetDTMFDetectorMode(m_dwLine, dwMode);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetDTMFDetectorMode", dwError, 0);
      return 1;
    }
    m_pCfg->dwDtmfDetectorMode = dwMode;
    _Store(&TLineCfg::dwDtmfDetectorMode);
    return 1;
  }
  return 0;
}

void CTVVParams::_OnSlider(SWTrackBar* pSlider) {
  DWORD dwPos = static_cast<DWORD>(pSlider->iGetPos());
  // A slider can report a touch without having moved to a new position. Comparing with the stored
  // value keeps such messages from reaching the board.
  if (pSlider == m_pVoxLevel && dwPos != m_pCfg->dwVoxLevel) {
    pSlider->wSetText("%d dB", 3 * static_cast<int>(dwPos));
    // Returning before the assignment keeps the old level in m_pCfg, so the next touch at this
    // position still counts as a change and is sent again.
    if (_dwSendVox(dwPos, m_pCfg->dwVoxTime) != 0) return;
    m_pCfg->dwVoxLevel = dwPos;
    _Store(&TLineCfg::dwVoxLevel);
  } else if (pSlider == m_pVoxTime && dwPos != m_pCfg->dwVoxTime) {
    pSlider->wSetText("%s сек", VoxTimeText(dwPos));
    if (_dwSendVox(m_pCfg->dwVoxLevel, dwPos) != 0) return;
    m_pCfg->dwVoxTime = dwPos;
    _Store(&TLineCfg::dwVoxTime);
  } else if (pSlider == m_pVad && dwPos != m_pCfg->dwVadThreshold) {
    pSlider->wSetText("%d", static_cast<int>(dwPos));
    DWORD dwError = m_pBoard->dwSetVadParams(m_dwLine, dwPos);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetVadParams", dwError, 0);
      return;
    }
    m_pCfg->dwVadThreshold = dwPos;
    _Store(&TLineCfg::dwVadThreshold);
  } else if (pSlider == m_pDtmf && dwPos != m_pCfg->dwDtmfSensitivity) {
    pSlider->wSetText("%s dB", DtmfSensitivityText(dwPos));
    DWORD dwError = m_pBoard->dwSetDTMFSensibility(m_dwLine, dwPos);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetDTMFSensibility", dwError, 0);
      return;
    }
    m_pCfg->dwDtmfSensitivity = dwPos;
    _Store(&TLineCfg::dwDtmfSensitivity);
  }
}

DWORD CTVVParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (SWTrackBar* pSlider : {m_pVoxLevel, m_pVoxTime, m_pVad, m_pDtmf}) {
    // Messages can arrive before dwOnCreate has made the sliders, hence the null test. A message
    // that a slider claims is not passed to the base class.
    if (pSlider && pSlider->dwIsTouch(uMsg, wParam, lParam)) {
      _OnSlider(pSlider);
      return 0;
    }
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
