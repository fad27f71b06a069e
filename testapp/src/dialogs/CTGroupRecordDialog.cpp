// The record settings, voice and oscillogram recording of the selected lines.
#include <CTRecordDialogs.h>

#include <quill/enums.h>

#include <CTDetectorDialogs.h>
#include <CTQuillMBoard.h>
#include <CTText.h>

#include <cstdio>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Controls voice and oscillogram recording on the selected lines, together with coder, gain, AGC,
// VOX and disk mode. Controls are bound to members; a command sends the affected group to the
// boards and _StoreAll copies the settings into the line records. Both kinds of recording use the
// same StartRecord and StopRecord calls and the record flag dwRecordEnable, and dwOscillogram
// tells them apart. For that reason the order of storing and starting differs between the two
// pairs of buttons.
constexpr DWORD kCoderIds[] = {1045, 1048, 1049, 1052, 1055, 1058, 1060, 1062, 1066};
// The order matches m_adwLane: W0, W1, UW, Us. dwOnCreate pairs the two arrays by index.
constexpr DWORD kLaneIds[] = {11285, 11286, 11287, 11288};
constexpr DWORD kDiskModeIds[] = {11315, 11316, 11358};
constexpr DWORD kAgcOn = 1125;
constexpr DWORD kVoxOn = 1150;

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры записи", 10, 4, 320, 60},
    {SWC_BUTTON, 11339, "Начать запись", 20, 26, 140, 26},
    {SWC_BUTTON, 11340, "Прекратить запись", 170, 26, 150, 26},
    {SWC_GROUPBOX, 1073, "Тип кодера", 10, 70, 320, 236},
    {SWC_RADIO, 1045, "GSM 0610", 20, 90, 300, 22, SWS_GROUP},
    {SWC_RADIO, 1048, "G711 MuLaw", 20, 114, 300, 22},
    {SWC_RADIO, 1049, "G711 aLaw", 20, 138, 300, 22},
    {SWC_RADIO, 1052, "PCM", 20, 162, 300, 22},
    {SWC_RADIO, 1055, "MS GSM 0610", 20, 186, 300, 22},
    {SWC_RADIO, 1058, "G729", 20, 210, 300, 22},
    {SWC_RADIO, 1060, "G723.1 MPMLQ", 20, 234, 300, 22},
    {SWC_RADIO, 1062, "G723.1 ACELP", 20, 258, 300, 22},
    {SWC_RADIO, 1066, "Прием факса", 20, 282, 300, 22},
    {SWC_GROUPBOX, 0, "Запись осцилограммы", 10, 312, 320, 150},
    {SWC_CHECKBOX, 11285, "W0 (провод 0)", 20, 332, 300, 22},
    {SWC_CHECKBOX, 11286, "W1 (провод 1)", 20, 356, 300, 22},
    {SWC_CHECKBOX, 11287, "UW (приведенное АЦП)", 20, 380, 300, 22},
    {SWC_CHECKBOX, 11288, "Us (напряжение)", 20, 404, 300, 22},
    {SWC_BUTTON, 11341, "Начать запись", 20, 430, 140, 26},
    {SWC_BUTTON, 11342, "Прекратить запись", 170, 430, 150, 26},
    {SWC_GROUPBOX, 0, "Режим записи на диск", 340, 4, 320, 90},
    {SWC_RADIO, 11315, "Записывать в разные файлы", 350, 22, 300, 22, SWS_GROUP},
    {SWC_RADIO, 11316, "Записывать в один файл", 350, 44, 300, 22},
    {SWC_RADIO, 11358, "Не записывать в файл (терять данные)", 350, 66, 300, 22},
    {SWC_GROUPBOX, 0, "Коэффициент передачи сигнала при записи", 340, 100, 320, 56},
    {SWC_TRACKBAR, 1095, "", 350, 122, 200, 26},
    {SWC_STATIC, 1103, "", 560, 124, 90, 20},
    {SWC_GROUPBOX, 0, "Параметры АРУ записи", 340, 160, 320, 200},
    {SWC_CHECKBOX, kAgcOn, "Разрешить АРУ записи", 350, 178, 300, 22},
    {SWC_STATIC, 0, "Динамический диапазон", 350, 202, 200, 18},
    {SWC_TRACKBAR, 1127, "", 350, 220, 200, 26},
    {SWC_STATIC, 1129, "", 560, 222, 90, 20},
    {SWC_STATIC, 0, "Постоянная времени", 350, 250, 200, 18},
    {SWC_TRACKBAR, 1131, "", 350, 268, 200, 26},
    {SWC_STATIC, 1133, "", 560, 270, 90, 20},
    {SWC_STATIC, 0, "Порог шума для отключения АРУЗ", 350, 298, 300, 18},
    {SWC_TRACKBAR, 1136, "", 350, 316, 200, 26},
    {SWC_STATIC, 1153, "", 560, 318, 90, 20},
    {SWC_GROUPBOX, 0, "Параметры VOX", 340, 366, 320, 140},
    {SWC_CHECKBOX, kVoxOn, "Разрешить VOX", 350, 384, 300, 22},
    {SWC_STATIC, 1038, "Уровень срабатывания VOX", 350, 408, 200, 18},
    {SWC_TRACKBAR, 1158, "", 350, 426, 200, 26},
    {SWC_STATIC, 1160, "", 560, 428, 90, 20},
    {SWC_STATIC, 1039, "Время срабатывания VOX", 350, 454, 200, 18},
    {SWC_TRACKBAR, 1155, "", 350, 472, 200, 26},
    {SWC_STATIC, 1164, "", 560, 474, 90, 20},
    {SWC_BUTTON, 11382, "Применить", 450, 514, 100, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 560, 514, 100, 26},
};

constexpr DWORD kAllKinds = ~0u;
// Kinds on which recording may be started. Stopping is not limited by this mask.
constexpr DWORD kRecordKinds = KIND_BIT(LINE_KIND_FXOM) | KIND_BIT(LINE_KIND_FXO) | KIND_BIT(LINE_KIND_FXS) |
                               KIND_BIT(LINE_KIND_E1MON) | KIND_BIT(LINE_KIND_ISDNM) | KIND_BIT(LINE_KIND_E1TS);

// The record file name trimmed; an empty one becomes the global line's number and the suffix.
void NameRecordFile(TLineCfg* pRecord, DWORD dwGlobalLine, const char* pszSuffix) {
  CleanLine(pRecord->wszRecordFile);
  // A name that is already there is kept, so the suffix matters only on the first naming of a
  // line.
  if (pRecord->wszRecordFile[0]) return;
  char szName[32];
  std::snprintf(szName, sizeof(szName), "%u%s", dwGlobalLine, pszSuffix);
  int i = 0;
  // Digits and the suffix are plain ASCII, so widening each character gives the right UTF-16 text.
  for (; szName[i]; ++i) pRecord->wszRecordFile[i] = static_cast<WCHAR>(szName[i]);
  pRecord->wszRecordFile[i] = 0;
}

// Time slots are judged by voice readiness and other kinds by line activity. The kind itself is
// not checked here, so callers test kRecordKinds first.
BOOL blMayRecord(const TGroupLine& line) {
  if (line.dwKind == LINE_KIND_E1TS) return line.pBoard->blIsVoiceReady(line.dwLine);
  return line.pBoard->blIsLineActive(line.dwLine);
}

}  // namespace

const SWDialogTemplate g_GroupRecordTemplate{IDD_GROUP_RECORD, "Параметры записи для группы каналов", 670, 550,
                                             kControls};

CTGroupRecordDialog::CTGroupRecordDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_RECORD, pList, pDriver) {
  m_dwCloseCommand = 40054;
}

SWDialog* CTGroupRecordDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupRecordDialog>(pParent, pList, pDriver));
}

DWORD CTGroupRecordDialog::dwOnCreate() {
  SetIcon(KORVET_DIALOG_ICON);
  auto pCfg = std::make_unique<TLineCfg>();
  // One record seeds the whole dialog. Its values reach the other selected lines with the next
  // _StoreAll, including settings the user did not touch.
  if (_blFirstRecord(kAllKinds, pCfg.get())) {
    m_dwRecordEnable = pCfg->dwRecordEnable;
    m_dwCoder = pCfg->dwRecordCoder;
    m_dwGain = pCfg->dwRecordGain;
    m_dwOscillogram = pCfg->dwOscillogram;
    m_adwLane[0] = pCfg->dwLaneW0;
    m_adwLane[1] = pCfg->dwLaneW1;
    m_adwLane[2] = pCfg->dwLaneUW;
    m_adwLane[3] = pCfg->dwLaneUs;
    m_dwAgcOn = pCfg->dwRecAgcOn;
    m_dwAgcRange = pCfg->dwRecAgcRange;
    m_dwAgcTime = pCfg->dwRecAgcTime;
    m_dwAgcThreshold = pCfg->dwRecAgcThreshold;
    m_dwVoxOn = pCfg->dwVoxOn;
    m_dwVoxLevel = pCfg->dwVoxLevel;
    m_dwVoxTime = pCfg->dwVoxTime;
    m_dwDiskMode = pCfg->dwDiskWriteMode;
  }
  // The same ids are listed in kCoderIds, which dwOnCommand uses to recognise a coder change; a
  // new coder has to be added to both lists and to kControls.
  _Add<SWRadioButtonGroup>(this, &m_dwCoder, 1045, 1048, 1049, 1052, 1055, 1058, 1060, 1062, 1066, 0);
  for (DWORD i = 0; i < 4; ++i) _Add<SWCheckBox>(this, kLaneIds[i], &m_adwLane[i]);
  _Add<SWRadioButtonGroup>(this, &m_dwDiskMode, 11315, 11316, 11358, 0);
  m_pGain = _Add<SWTrackBar>(this, 1095, 0, 15, &m_dwGain, 1103);
  _Add<SWCheckBox>(this, kAgcOn, &m_dwAgcOn);
  m_pAgcRange = _Add<SWTrackBar>(this, 1127, 0, 15, &m_dwAgcRange, 1129);
  m_pAgcTime = _Add<SWTrackBar>(this, 1131, 0, 15, &m_dwAgcTime, 1133);
  m_pAgcThreshold = _Add<SWTrackBar>(this, 1136, 0, 15, &m_dwAgcThreshold, 1153);
  _Add<SWCheckBox>(this, kVoxOn, &m_dwVoxOn);
  m_pVoxLevel = _Add<SWTrackBar>(this, 1158, 0, 15, &m_dwVoxLevel, 1160);
  m_pVoxTime = _Add<SWTrackBar>(this, 1155, 0, 15, &m_dwVoxTime, 1164);
  // Each group gathers the sliders with their labels, so one SetEnable call greys them together.
  m_pAgcGroup = _Add<SWControlGroup>(this, 1127, 1129, 1131, 1133, 1136, 1153, 0);
  m_pVoxGroup = _Add<SWControlGroup>(this, 1158, 1160, 1155, 1164, 0);
  // Must stay last: it uses all the sliders and both groups created above.
  _ShowLabels();
  return 0;
}

void CTGroupRecordDialog::_ShowLabels() {
  m_pGain->wSetText("%s dB", pszRecordGainText(m_dwGain));
  m_pAgcRange->wSetText("%d dB", 3 * static_cast<int>(m_dwAgcRange));
  m_pAgcTime->wSetText("%s сек", pszAgcTimeText(m_dwAgcTime));
  m_pAgcThreshold->wSetText("%d dB", 6 * static_cast<int>(m_dwAgcThreshold) - 84);
  m_pVoxLevel->wSetText("%d dB", 3 * static_cast<int>(m_dwVoxLevel));
  m_pVoxTime->wSetText("%s сек", VoxTimeText(m_dwVoxTime));
  m_pAgcGroup->SetEnable(m_dwAgcOn != 0);
  m_pVoxGroup->SetEnable(m_dwVoxOn != 0);
}

void CTGroupRecordDialog::_StoreAll() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    _UpdateRecord(line, [&](TLineCfg& r) {
      r.dwRecordCoder = m_dwCoder;
      r.dwDiskWriteMode = m_dwDiskMode;
      NameRecordFile(&r, line.dwGlobalLine, ".wav");
      r.dwRecordGain = m_dwGain;
      r.dwRecAgcOn = m_dwAgcOn;
      r.dwRecAgcRange = m_dwAgcRange;
      r.dwRecAgcTime = m_dwAgcTime;
      r.dwRecAgcThreshold = m_dwAgcThreshold;
      r.dwVoxOn = m_dwVoxOn;
      r.dwVoxLevel = m_dwVoxLevel;
      r.dwVoxTime = m_dwVoxTime;
      if (line.dwKind != LINE_KIND_FXOM) return;
      // The oscillogram flag is left to the oscillogram's start and stop, which set it only on the lines
      // they start or stop: stored here it would mark a voice recording as an oscillogram, or free a
      // running oscillogram for the voice stop.
      r.dwLaneW0 = m_adwLane[0];
      r.dwLaneW1 = m_adwLane[1];
      r.dwLaneUW = m_adwLane[2];
      r.dwLaneUs = m_adwLane[3];
    });
  }
}

// Brings each line to the state in m_dwRecordEnable. A line that may not record when a start is
// asked for keeps its old flag and is not started.
void CTGroupRecordDialog::_StartStopRecording() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    TLineCfg record = {};
    line.pBoard->GetLineConfig(line.dwLine, &record);
    // A line set for an oscillogram is left to _StartStopOscillogram, since the shared start and
    // stop calls would otherwise interfere with it.
    if (record.dwOscillogram) continue;
    _UpdateRecord(line, [&](TLineCfg& r) {
      NameRecordFile(&r, line.dwGlobalLine, "");
      if (!m_dwRecordEnable) {
        // The flag is cleared for any kind of line, ready or not, and StopRecord follows below for
        // the same lines.
        r.dwRecordEnable = 0;
      } else if ((kRecordKinds & KIND_BIT(line.dwKind)) && blMayRecord(line)) {
        r.dwRecordEnable = 1;
      }
    });
    // The recorder reads the board's record: the start comes after the store.
    if (!m_dwRecordEnable) {
      line.pBoard->StopRecord(line.dwLine);
    } else if ((kRecordKinds & KIND_BIT(line.dwKind)) && blMayRecord(line)) {
      line.pBoard->StartRecord(line.dwLine);
    }
  }
}

// Works on FXOM lines only and decides from the stored flags, not from the dialog alone, what each
// line needs.
void CTGroupRecordDialog::_StartStopOscillogram() {
  for (const TGroupLine& line : _Selection(KIND_BIT(LINE_KIND_FXOM))) {
    TLineCfg record = {};
    line.pBoard->GetLineConfig(line.dwLine, &record);
    // Both decisions are made before _UpdateRecord changes the flags they depend on. A start needs
    // an idle line: with both flags 0 and a start asked for, both become 1. A line busy with a
    // voice recording has only dwRecordEnable set and is not started again.
    const BOOL blStart = m_dwOscillogram && !record.dwRecordEnable && !record.dwOscillogram;
    // A stop needs both flags set, so a plain voice recording is not ended by the oscillogram
    // button.
    const BOOL blStop = !m_dwOscillogram && record.dwRecordEnable && record.dwOscillogram;
    _UpdateRecord(line, [&](TLineCfg& r) {
      if (blStart) {
        NameRecordFile(&r, line.dwGlobalLine, "");
        r.dwOscillogram = 1;
        r.dwRecordEnable = 1;
      } else if (blStop) {
        r.dwOscillogram = 0;
        r.dwRecordEnable = 0;
      }
    });
    // Comes after the store for the same reason as in _StartStopRecording: the name and flags must
    // already be in the record.
    if (blStart) line.pBoard->StartRecord(line.dwLine);
    if (blStop) line.pBoard->StopRecord(line.dwLine);
  }
}

// Sends one setting to every selected line and reports only the first refusal. With ten lines of
// which three refuse, all ten are sent the command and one message box appears.
template <typename TSend>
void CTGroupRecordDialog::_Pass(const char* pszCaption, TSend send) {
  BOOL blShown = FALSE;
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    DWORD dwError = send(line);
    if (dwError == 0 || blShown) continue;
    iShowBoardError(pszCaption, line.pBoard, dwError, 0);
    blShown = TRUE;
  }
}

// The gain is sent whatever the state of the line, because _Pass makes no readiness test.
void CTGroupRecordDialog::_ApplyGain() {
  _Pass("CTQuillMBoard::dwSetGainParams",
        [&](const TGroupLine& line) { return line.pBoard->dwSetGainParams(line.dwLine, m_dwGain); });
}

// The board takes the AGC switch and its three values in one call, so moving one slider resends
// them all.
void CTGroupRecordDialog::_ApplyAgc() {
  _Pass("CTQuillMBoard::dwSetAgcRecParams", [&](const TGroupLine& line) {
    return line.pBoard->dwSetAgcRecParams(line.dwLine, m_dwAgcOn, m_dwAgcRange, m_dwAgcTime, m_dwAgcThreshold, 0);
  });
}

void CTGroupRecordDialog::_ApplyVox() {
  _Pass("CTQuillMBoard::dwSetVoxParams", [&](const TGroupLine& line) {
    return line.pBoard->dwSetVoxParams(line.dwLine, m_dwVoxOn, m_dwVoxLevel, m_dwVoxTime);
  });
}

void CTGroupRecordDialog::_ApplyDiskMode() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    CTVoiceLine* pVoiceLine = line.pBoard->lpGetVoiceResource(line.dwLine);
    if (!pVoiceLine) return;
    pVoiceLine->dwSetRecordFileMode(m_dwDiskMode);
  }
}

DWORD CTGroupRecordDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (blIsOneOf(dwControlId, kCoderIds) || blIsOneOf(dwControlId, kLaneIds)) {
    _StoreAll();
  } else if (dwControlId == kAgcOn) {
    // The check box also decides whether its sliders are enabled, so the labels and groups are
    // refreshed before the boards are called.
    _ShowLabels();
    _ApplyAgc();
    _StoreAll();
  } else if (dwControlId == kVoxOn) {
    _ShowLabels();
    _ApplyVox();
    _StoreAll();
  } else if (dwControlId == 11339 || dwControlId == 11340) {
    // One comparison serves both buttons: 11339 gives 1 and 11340 gives 0.
    m_dwRecordEnable = dwControlId == 11339;
    // The coder, file name and other settings are stored first, so a recording that starts in the
    // next step finds them in the record.
    _StoreAll();
    _StartStopRecording();
  } else if (dwControlId == 11341 || dwControlId == 11342) {
    m_dwOscillogram = dwControlId == 11341;
    // Here the store comes second. _StoreAll writes m_dwOscillogram into FXOM records; done first,
    // it would make an idle line look as if its oscillogram were already set, and the start would
    // be skipped.
    _StartStopOscillogram();
    _StoreAll();
  } else if (blIsOneOf(dwControlId, kDiskModeIds)) {
    _StoreAll();
    _ApplyDiskMode();
  } else if (dwControlId == 11382) {
    _StartStopRecording();
    _ApplyGain();
    _ApplyAgc();
    _ApplyVox();
    _ApplyDiskMode();
    _StoreAll();
  } else {
    return 0;
  }
  return 1;
}

DWORD CTGroupRecordDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The sliders are bound to members, so the new value is in place when the labels and the board
  // call read it. The null test covers messages that arrive before dwOnCreate.
  if (m_pGain && m_pGain->dwIsTouch(uMsg, wParam, lParam)) {
    _ShowLabels();
    _ApplyGain();
    _StoreAll();
    return 0;
  }
  // The three AGC sliders share one reaction, so it does not matter which of them moved. The loop
  // returns at the first match, and one move causes one round of board calls.
  for (SWTrackBar* pBar : {m_pAgcRange, m_pAgcTime, m_pAgcThreshold}) {
    if (pBar && pBar->dwIsTouch(uMsg, wParam, lParam)) {
      _ShowLabels();
      _ApplyAgc();
      _StoreAll();
      return 0;
    }
  }
  for (SWTrackBar* pBar : {m_pVoxLevel, m_pVoxTime}) {
    if (pBar && pBar->dwIsTouch(uMsg, wParam, lParam)) {
      _ShowLabels();
      _ApplyVox();
      _StoreAll();
      return 0;
    }
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
