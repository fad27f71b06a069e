// The echo canceller, DTMF and acoustic start settings of the selected lines.
#include <CTGroupParamsDialog.h>

#include <algorithm>

#include <quill/enums.h>
#include <quill/line_records.h>

#include <CTListView.h>
#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"

namespace {

// Applies echo canceller, DTMF and acoustic start settings to the selected lines, except the
// monitoring kinds. The members are loaded from the first matching record, and each change sends
// its whole group of settings to every matching line. A line's record is updated only after its
// board accepts the values. Echo and DTMF refusals are marked in the lines list, while acoustic
// start refusals open a message box. Control ids count only within this dialog; other dialogs use
// some of the same numbers for other controls.
const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры эхокомпенсатора", 10, 4, 320, 268},
    {SWC_CHECKBOX, 11290, "Эхокомпенсатор", 20, 22, 290, 22},
    {SWC_CHECKBOX, 11295, "Остаточный эхокомпенсатор", 20, 46, 290, 22},
    {SWC_GROUPBOX, 0, "Порог чувствительности шумоподавления", 20, 72, 300, 56},
    {SWC_TRACKBAR, 11353, "", 30, 94, 200, 26},
    {SWC_STATIC, 11354, "", 240, 96, 70, 20},
    {SWC_GROUPBOX, 0, "Тип генерируемого шума", 20, 132, 300, 76},
    {SWC_RADIO, 11350, "Нет шума", 30, 148, 280, 18, SWS_GROUP},
    {SWC_RADIO, 11351, "Белый шум", 30, 166, 280, 18},
    {SWC_RADIO, 11352, "Шум по спектру", 30, 184, 280, 18},
    {SWC_GROUPBOX, 0, "Громкость генерируемого шума", 20, 210, 300, 56},
    {SWC_TRACKBAR, 11355, "", 30, 232, 200, 26},
    {SWC_STATIC, 11356, "", 240, 234, 70, 20},
    {SWC_GROUPBOX, 0, "Параметры DTMF", 10, 276, 320, 66},
    {SWC_CHECKBOX, 11303, "Детектор DTMF", 20, 294, 290, 20},
    {SWC_CHECKBOX, 11302, "Подавление DTMF", 20, 316, 290, 20},
    {SWC_GROUPBOX, 0, "Параметры акустопуска", 340, 4, 320, 168},
    {SWC_CHECKBOX, 1246, "Разрешить квитанции акустопуска", 350, 22, 300, 22},
    {SWC_GROUPBOX, 0, "Акустопуск", 350, 48, 300, 56},
    {SWC_TRACKBAR, 1111, "", 360, 70, 200, 26},
    {SWC_STATIC, 1119, "", 570, 72, 70, 20},
    {SWC_GROUPBOX, 0, "Акустостоп", 350, 108, 300, 56},
    {SWC_TRACKBAR, 1121, "", 360, 130, 200, 26},
    {SWC_STATIC, 1123, "", 570, 132, 70, 20},
    {SWC_BUTTON, 11382, "Применить", 450, 316, 100, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 560, 316, 100, 26},
};

// The driver refuses the echo canceller and the DTMF settings on monitoring lines, which have no
// voice path of their own: those passes go over them rather than mark every one of them in error.
// The accu receipts are taken on every kind.
constexpr DWORD kVoiceKinds = ~(KIND_BIT(LINE_KIND_E1MON) | KIND_BIT(LINE_KIND_ISDNM));
constexpr DWORD kAllKinds = ~0u;

}  // namespace

const SWDialogTemplate g_GroupParamsTemplate{IDD_GROUP_PARAMS, "Параметры для группы каналов", 670, 352, kControls};

CTGroupParamsDialog::CTGroupParamsDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_PARAMS, pList, pDriver) {
  m_dwCloseCommand = 40051;
}

SWDialog* CTGroupParamsDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupParamsDialog>(pParent, pList, pDriver));
}

DWORD CTGroupParamsDialog::dwOnCreate() {
  SetIcon(KORVET_DIALOG_ICON);
  auto pCfg = std::make_unique<TLineCfg>();
  if (_blFirstRecord(kAllKinds, pCfg.get())) {
    m_dwEcho = pCfg->dwEchoCanceller;
    m_dwResidual = pCfg->dwResidualEcho;
    m_dwDtmfDetector = pCfg->dwDtmfDetector;
    m_dwDtmfSuppression = pCfg->dwDtmfFiltering;
    m_dwAccuOn = pCfg->dwAccuOn;
    m_dwAccuStartLevel = pCfg->dwAccuStartLevel;
    m_dwAccuStopTime = pCfg->dwAccuStopTime;
    m_dwNoiseThreshold = pCfg->dwNoiseThreshold;
    m_iNoiseVolume = pCfg->dwNoiseVolume;
    m_dwNoiseType = pCfg->dwNoiseType;
  }
  m_pStartLevel = _Add<SWTrackBar>(this, 1111, 0, 15, nullptr, 1119);
  m_pStopTime = _Add<SWTrackBar>(this, 1121, 0, 15, nullptr, 1123);
  _Add<SWCheckBox>(this, 11290, &m_dwEcho);
  _Add<SWCheckBox>(this, 11295, &m_dwResidual);
  _Add<SWRadioButtonGroup>(this, &m_dwNoiseType, 11350, 11351, 11352, 0);
  m_pThreshold = _Add<SWTrackBar>(this, 11353, 0, 96, nullptr, 11354);
  m_pVolume = _Add<SWTrackBar>(this, 11355, -96, 96, nullptr, 11356);
  _EnableEcho();
  _ShowNoise();
  _Add<SWCheckBox>(this, 11303, &m_dwDtmfDetector);
  _Add<SWCheckBox>(this, 11302, &m_dwDtmfSuppression);
  m_pAccuOn = _Add<SWCheckBox>(this, 1246, nullptr);
  _ShowAccu();
  return 0;
}

// The settings below depend on the echo canceller, so they are greyed while it is off. Their
// members keep their values and are still sent by _Echo.
void CTGroupParamsDialog::_EnableEcho() {
  EnableItems(m_dwEcho != 0 ? TRUE : FALSE, 11295, 11350, 11351, 11352, 11353, 11354, 11355, 11356, 0);
}

// These two sliders are not bound to members, so positions and labels are both set from the
// members here. Call it after every change of either value.
void CTGroupParamsDialog::_ShowNoise() {
  m_pThreshold->SetPos(static_cast<int>(m_dwNoiseThreshold));
  m_pThreshold->wSetText("%d dB", static_cast<int>(m_dwNoiseThreshold));
  m_pVolume->SetPos(m_iNoiseVolume);
  m_pVolume->wSetText("%d dB", static_cast<int>(m_iNoiseVolume));
}

void CTGroupParamsDialog::_ShowAccu() {
  m_pAccuOn->SetCheck(m_dwAccuOn);
  m_pStartLevel->SetPos(static_cast<int>(m_dwAccuStartLevel));
  // Each step is 3 dB: position 0 reads -45 dB, position 10 reads -15 dB and position 15 reads 0
  // dB.
  m_pStartLevel->wSetText("%d dB", 3 * static_cast<int>(m_dwAccuStartLevel) - 45);
  m_pStopTime->SetPos(static_cast<int>(m_dwAccuStopTime));
  // The position counts from zero but the label from one second, so 0 shows 1 and 15 shows 16. The
  // board and the record get the raw position.
  m_pStopTime->wSetText("%d сек", static_cast<int>(m_dwAccuStopTime) + 1);
  EnableItems(m_dwAccuOn != 0 ? TRUE : FALSE, 1111, 1119, 1121, 1123, 0);
}

void CTGroupParamsDialog::_Echo() {
  for (const TGroupLine& line : _Selection(kVoiceKinds)) {
    TEchoCancellerParams params = {};
    params.dwLine = line.dwLine;
    params.dwEchoCanceller = m_dwEcho;
    params.dwResidualEcho = m_dwResidual;
    params.dwNoiseThreshold = m_dwNoiseThreshold;
    params.iNoiseLevel = m_iNoiseVolume;
    params.dwNoiseType = m_dwNoiseType;
    DWORD dwError = line.pBoard->dwSetEchocanceler(&params);
    m_pList->SetCell(static_cast<int>(line.dwGlobalLine), COL_VOICE, dwError ? static_cast<int>(IDI_LIST_ERROR) : -1, nullptr);
    if (dwError != 0) continue;
    _UpdateRecord(line, [this](TLineCfg& cfg) {
      cfg.dwEchoCanceller = m_dwEcho;
      cfg.dwResidualEcho = m_dwResidual;
      cfg.dwNoiseThreshold = m_dwNoiseThreshold;
      cfg.dwNoiseType = m_dwNoiseType;
      cfg.dwNoiseVolume = m_iNoiseVolume;
    });
  }
}

void CTGroupParamsDialog::_DtmfDetector(std::vector<DWORD>* pRefused) {
  for (const TGroupLine& line : _Selection(kVoiceKinds)) {
    DWORD dwError = line.pBoard->dwSetDTMFDetector(line.dwLine, m_dwDtmfDetector);
    m_pList->SetCell(static_cast<int>(line.dwGlobalLine), COL_DTMF, dwError ? static_cast<int>(IDI_LIST_ERROR) : -1, nullptr);
    if (dwError == 0) {
      _UpdateRecord(line, [this](TLineCfg& cfg) { cfg.dwDtmfDetector = m_dwDtmfDetector; });
    } else if (pRefused) {
      pRefused->push_back(line.dwGlobalLine);
    }
  }
}

void CTGroupParamsDialog::_DtmfSuppression(const std::vector<DWORD>& refused) {
  for (const TGroupLine& line : _Selection(kVoiceKinds)) {
    DWORD dwError = line.pBoard->dwSetDTMFFiltering(line.dwLine, m_dwDtmfSuppression != 0 ? 1 : 0);
    const BOOL blMark = dwError != 0 || std::find(refused.begin(), refused.end(), line.dwGlobalLine) != refused.end();
    m_pList->SetCell(static_cast<int>(line.dwGlobalLine), COL_DTMF, blMark ? static_cast<int>(IDI_LIST_ERROR) : -1, nullptr);
    if (dwError == 0) _UpdateRecord(line, [this](TLineCfg& cfg) { cfg.dwDtmfFiltering = m_dwDtmfSuppression; });
  }
}

void CTGroupParamsDialog::_Accu() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    DWORD dwError = line.pBoard->dwSetAccuParams(line.dwLine, m_dwAccuOn, m_dwAccuStartLevel, m_dwAccuStopTime);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetAccuParams", line.pBoard, dwError, 0);
      continue;
    }
    _UpdateRecord(line, [this](TLineCfg& cfg) {
      cfg.dwAccuOn = m_dwAccuOn;
      cfg.dwAccuStartLevel = m_dwAccuStartLevel;
      cfg.dwAccuStopTime = m_dwAccuStopTime;
    });
  }
}

DWORD CTGroupParamsDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case 11290:
      _Echo();
      _EnableEcho();
      return 1;
    case 11295:
    case 11350:
    case 11351:
    case 11352:
      _Echo();
      return 1;
    case 11303:
      _DtmfDetector();
      return 1;
    case 11302:
      _DtmfSuppression();
      return 1;
    case 1246:
      if (m_pAccuOn->dwGetCheck() != m_dwAccuOn) {
        m_dwAccuOn = m_pAccuOn->dwGetCheck();
        _ShowAccu();
        _Accu();
      }
      return 1;
    case 11382: {
      _Echo();
      std::vector<DWORD> refused;
      _DtmfDetector(&refused);
      _DtmfSuppression(refused);
      _Accu();
      return 1;
    }
    default:
      return 0;
  }
}

DWORD CTGroupParamsDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  struct TSlider {
    SWTrackBar* pSlider;
    DWORD* pdwValue;
    BOOL blAccu;
  };
  // The table is rebuilt for each message because the slider pointers are set only in dwOnCreate.
  // The volume goes through a DWORD pointer so that it can share the loop with the unsigned
  // values.
  const TSlider sliders[] = {{m_pStartLevel, &m_dwAccuStartLevel, TRUE},
                             {m_pStopTime, &m_dwAccuStopTime, TRUE},
                             {m_pThreshold, &m_dwNoiseThreshold, FALSE},
                             {m_pVolume, reinterpret_cast<DWORD*>(&m_iNoiseVolume), FALSE}};
  for (const TSlider& slider : sliders) {
    if (!slider.pSlider || !slider.pSlider->dwIsTouch(uMsg, wParam, lParam)) continue;
    // A negative volume survives the cast: -6 is carried as 0xFFFFFFFA and reads as -6 again
    // through the signed member.
    DWORD dwPos = static_cast<DWORD>(slider.pSlider->iGetPos());
    // The message belongs to this slider but the value is the same, so it is consumed without
    // another round of board calls.
    if (dwPos == *slider.pdwValue) return 0;
    *slider.pdwValue = dwPos;
    if (slider.blAccu) {
      _ShowAccu();
      _Accu();
    } else {
      _ShowNoise();
      _Echo();
    }
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
