// The channel's DSP interface settings.
#include <CTChannelParams.h>

#include <quill/enums.h>
#include <quill/h100_records.h>
#include <quill/line_records.h>

#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"

namespace {

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры эхокомпенсатора", 10, 10, 320, 262},
    {SWC_CHECKBOX, 11290, "Эхокомпенсатор", 20, 30, 290, 22},
    {SWC_CHECKBOX, 11295, "Остаточный эхокомпенсатор", 20, 54, 290, 22},
    {SWC_GROUPBOX, 0, "Порог чувствительности шумоподавления", 20, 80, 300, 56},
    {SWC_TRACKBAR, 11353, "", 30, 102, 200, 26},
    {SWC_STATIC, 11354, "", 240, 104, 70, 20},
    {SWC_RADIO, 11350, "Нет шума", 20, 142, 290, 22, SWS_GROUP},
    {SWC_RADIO, 11351, "Белый шум", 20, 164, 290, 22},
    {SWC_RADIO, 11352, "Шум по спектру", 20, 186, 290, 22},
    {SWC_GROUPBOX, 0, "Громкость генерируемого шума", 20, 210, 300, 56},
    {SWC_TRACKBAR, 11355, "", 30, 232, 200, 26},
    {SWC_STATIC, 11356, "", 240, 234, 70, 20},
    {SWC_CHECKBOX, 11303, "Детектор DTMF", 10, 280, 320, 22},
    {SWC_CHECKBOX, 11302, "Подавление DTMF", 10, 304, 320, 22},
    {SWC_CHECKBOX, 11396, "Детектор тонов АТС", 10, 328, 320, 22},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 230, 358, 100, 26},
};

}  // namespace

const SWDialogTemplate g_ChannelParamsTemplate{IDD_CHANNEL_PARAMS, "Интерфейсные параметры канала", 340, 394,
                                               kControls};

CTChannelParams::CTChannelParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_CHANNEL_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40064;
}

// The dialog is handed over in a unique_ptr, so ownership passes to CreateModelessDialog and the
// returned pointer is not for the caller to wrap again.
SWDialog* CTChannelParams::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTChannelParams>(pParent, dwGlobalLine, pDriver));
}

// The base class goes first, and a non-zero result from it ends the creation before m_pCfg or the
// board is used. Each control is tied to the address of a field in m_pCfg; the handlers below read
// those fields and do not query the controls.
DWORD CTChannelParams::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  _Add<SWCheckBox>(this, 11290, &m_pCfg->dwEchoCanceller);
  _Add<SWCheckBox>(this, 11295, &m_pCfg->dwResidualEcho);
  m_pThreshold = _Add<SWTrackBar>(this, 11353, 0, 96, &m_pCfg->dwNoiseThreshold, 11354);
  _Add<SWRadioButtonGroup>(this, &m_pCfg->dwNoiseType, 11350, 11351, 11352, 0);
  // The volume is signed while the bar takes a DWORD pointer, so the cast keeps the same bits: -12
  // is held as 0xFFFFFFF4, and _ShowLabels casts it back to show -12 dB.
  m_pVolume = _Add<SWTrackBar>(this, 11355, -96, 96, reinterpret_cast<DWORD*>(&m_pCfg->dwNoiseVolume), 11356);
  _Add<SWCheckBox>(this, 11303, &m_pCfg->dwDtmfDetector);
  _Add<SWCheckBox>(this, 11302, &m_pCfg->dwDtmfFiltering);
  _Add<SWCheckBox>(this, 11396, &m_pCfg->dwH100IntValue);
  // Must follow the creation of both bars, since the labels are written through their pointers.
  _ShowLabels();
  _EnableEcho();
  // The exchange tone detector can be changed only on a line of the H100 kind; on others the box
  // stays visible but disabled.
  EnableItem(11396, m_dwKind == LINE_KIND_H100 ? TRUE : FALSE);
  return 0;
}

void CTChannelParams::_ShowLabels() {
  m_pThreshold->wSetText("%d dB", static_cast<int>(m_pCfg->dwNoiseThreshold));
  m_pVolume->wSetText("%d dB", static_cast<int>(m_pCfg->dwNoiseVolume));
}

// Everything that depends on the echo canceller follows its switch. The switch itself, 11290, is
// not in the list, so it can be turned on again. The final 0 ends the list.
void CTChannelParams::_EnableEcho() {
  EnableItems(m_pCfg->dwEchoCanceller != 0 ? TRUE : FALSE, 11295, 11350, 11351, 11352, 11353, 11354, 11355, 11356, 0);
}

// The level mode follows the echo canceller's switch: when the board refuses it, the switch is not
// recorded, though the canceller's other settings it took are, and the refusal is given.
DWORD CTChannelParams::_dwSetEcParams() {
  const DWORD dwLevelError = m_pBoard->dwSetLevelMode(m_dwLine, m_pCfg->dwEchoCanceller);
  if (dwLevelError != 0) iShowBoardError("'_dwSetEcParams'.CTQuillMBoard::dwSetLevelMode", dwLevelError, 0);
  TEchoCancellerParams params = {};
  params.dwLine = m_dwLine;
  params.dwEchoCanceller = m_pCfg->dwEchoCanceller;
  params.dwResidualEcho = m_pCfg->dwResidualEcho;
  params.dwNoiseThreshold = m_pCfg->dwNoiseThreshold;
  params.iNoiseLevel = m_pCfg->dwNoiseVolume;
  params.dwNoiseType = m_pCfg->dwNoiseType;
  if (DWORD dwError = m_pBoard->dwSetEchocanceler(&params)) {
    iShowBoardError("'_SetEcMode'.CTQuillMBoard::dwSetEchocanceler", dwError, 0);
    return dwError;
  }
  _Store(&TLineCfg::dwResidualEcho, &TLineCfg::dwNoiseThreshold, &TLineCfg::dwNoiseType, &TLineCfg::dwNoiseVolume);
  if (dwLevelError == 0) _Store(&TLineCfg::dwEchoCanceller);
  _SaveRecord();
  return dwLevelError;
}

// As with the other setters here, the board is asked first and the field is stored and saved only
// on success. On failure the message is shown and the error returned.
DWORD CTChannelParams::_SetDtmfDetector() {
  DWORD dwError = m_pBoard->dwSetDTMFDetector(m_dwLine, m_pCfg->dwDtmfDetector);
  if (dwError != 0) {
    iShowBoardError("'_SetDtmfDetector'.CTQuillMBoard::dwSetDTMFDetector", dwError, 0);
    return dwError;
  }
  _Store(&TLineCfg::dwDtmfDetector);
  _SaveRecord();
  return 0;
}

DWORD CTChannelParams::_SetDtmfCancelMode() {
  DWORD dwError = m_pBoard->dwSetDTMFFiltering(m_dwLine, m_pCfg->dwDtmfFiltering);
  if (dwError != 0) {
    iShowBoardError("'_SetDtmfCancelMode'.CTQuillMBoard::dwSetDTMFFiltering", dwError, 0);
    return dwError;
  }
  _Store(&TLineCfg::dwDtmfFiltering);
  _SaveRecord();
  return 0;
}

DWORD CTChannelParams::_dwSetATEDetectorParams() {
  TH100IntParams params = {};
  params.dwLine = m_dwLine;
  // The mask names the tone detector as the one setting meant by this call; the remaining fields
  // of the record are zero.
  params.dwMask = H100_INT_TONE_DETECTOR;
  params.dwToneDetector = m_pCfg->dwH100IntValue;
  DWORD dwError = m_pBoard->dwSetH100IntParams(&params);
  if (dwError != 0) {
    iShowBoardError("'_dwSetATEDetectorParams'.CTQuillMBoard::dwSetH100IntParams", dwError, 0);
    return dwError;
  }
  _Store(&TLineCfg::dwH100IntValue);
  _SaveRecord();
  return 0;
}

// The base class sees each command first, and a non-zero answer means it is done. Otherwise the
// control's setter runs; its error has already been shown to the user and is not passed on.
DWORD CTChannelParams::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case 11290:
      _dwSetEcParams();
      // Only the main switch changes which controls are available, so it alone refreshes them.
      _EnableEcho();
      return 1;
    case 11295:
    case 11350:
    case 11351:
    case 11352:
      _dwSetEcParams();
      return 1;
    case 11302:
      _SetDtmfCancelMode();
      return 1;
    case 11303:
      _SetDtmfDetector();
      return 1;
    case 11396:
      _dwSetATEDetectorParams();
      return 1;
    default:
      return 0;
  }
}

DWORD CTChannelParams::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before dwOnCreate has added the threshold bar, or after it has failed
  // early, skip the bar tests and go straight to the base class.
  if (m_pThreshold && (m_pThreshold->dwIsTouch(uMsg, wParam, lParam) || m_pVolume->dwIsTouch(uMsg, wParam, lParam))) {
    _ShowLabels();
    // Each bar movement sends the full echo and noise group to the board at once; there is no
    // separate apply step.
    _dwSetEcParams();
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
