// The tone generator dialog of one line. A 500 ms worker posts a tick; the tick
// follows on the GUI thread whether the line can carry voice.
#include <CTToneDialogs.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include "ConnectDialogTemplates.h"
#include "ToneControls.h"

namespace {

// Puts a tone of a chosen frequency, or one of eight exchange signals, on a line and sets the
// level of each kind. The two kinds exclude each other: starting one first stops the other or
// replaces it. The settings live in m_pCfg, and the handlers save a changed field with _Store. A
// worker compares nothing itself; it only posts WM_TONE_TICK, and dwMessageHandler then checks the
// line and calls _Enable when its voice state has changed. Closing stops the worker before the
// tones are silenced.
enum : DWORD {
  IDC_TONE = 1247,
};

// The exchange-tone boxes by tone code 1..8.
constexpr DWORD kExchangeIds[8] = {1248, 1015, 1019, 1020, 1023, 1024, 1027, 1028};
// Carries no parameters; dwMessageHandler takes it before the sliders or the base class see it.
constexpr UINT WM_TONE_TICK = WM_USER + 0x146;

// The exchange signals are check boxes, not radio buttons, so a second click can release one. In
// return the code has to clear the other boxes itself, see _ReleaseExchangeBoxes.
const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Частота генерации тона", 10, 4, 300, 60},
    {SWC_TRACKBAR, IDC_FREQUENCY, "", 20, 26, 200, 26},
    {SWC_STATIC, IDC_FREQUENCY_LABEL, "", 230, 28, 70, 20},
    {SWC_GROUPBOX, 0, "Уровень генерации тона", 10, 70, 300, 60},
    {SWC_TRACKBAR, IDC_TONE_LEVEL, "", 20, 92, 200, 26},
    {SWC_STATIC, IDC_TONE_LEVEL_LABEL, "", 230, 94, 70, 20},
    {SWC_PUSHCHECK, IDC_TONE, "Генерация тона заданной частоты", 10, 138, 300, 26},
    {SWC_GROUPBOX, 0, "Сигналы АТС", 320, 4, 160, 260},
    {SWC_PUSHCHECK, 1248, "DialTone", 330, 24, 140, 26},
    {SWC_PUSHCHECK, 1015, "BackRing", 330, 54, 140, 26},
    {SWC_PUSHCHECK, 1019, "Busy", 330, 84, 140, 26},
    {SWC_PUSHCHECK, 1020, "BusyOverload", 330, 114, 140, 26},
    {SWC_PUSHCHECK, 1023, "PointTone", 330, 144, 140, 26},
    {SWC_PUSHCHECK, 1024, "EchoNeutrice", 330, 174, 140, 26},
    {SWC_PUSHCHECK, 1027, "AonRequest", 330, 204, 140, 26},
    {SWC_PUSHCHECK, 1028, "FaxRequest", 330, 234, 140, 26},
    {SWC_GROUPBOX, 0, "Частота тонов PBX", 10, 172, 300, 46},
    {SWC_RADIO, IDC_425, "425 Гц", 20, 192, 130, 20, SWS_GROUP},
    {SWC_RADIO, IDC_460, "460 Гц", 160, 192, 130, 20},
    {SWC_GROUPBOX, 0, "Уровень генерации тона АТС", 10, 224, 300, 60},
    {SWC_TRACKBAR, IDC_PBX_LEVEL, "", 20, 246, 200, 26},
    {SWC_STATIC, IDC_PBX_LEVEL_LABEL, "", 230, 248, 70, 20},
    {SWC_DEFBUTTON, IDOK, "OK", 380, 292, 100, 26},
};

}  // namespace

const SWDialogTemplate g_PbxToneTemplate{IDD_PBX_TONE, "Частота генерации тона в линию", 490, 328, kControls};

CTPbxToneDialog::CTPbxToneDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_PBX_TONE, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40028;
}

// The worker holds a bare pointer to this dialog, so it is stopped here too, for a dialog
// destroyed without passing through dwOnClose.
CTPbxToneDialog::~CTPbxToneDialog() { m_Refresh.Stop(); }

SWDialog* CTPbxToneDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTPbxToneDialog>(pParent, dwGlobalLine, pDriver));
}

// An E1TS line is judged by whether its voice is ready, every other kind by whether the line is
// active.
BOOL CTPbxToneDialog::_blVoicePossible() {
  return m_dwKind == LINE_KIND_E1TS ? m_pBoard->blIsVoiceReady(m_dwLine) : m_pBoard->blIsLineActive(m_dwLine);
}

DWORD CTPbxToneDialog::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  // Indexes 3 to 7 are tone codes 4 to 8. _Enable does not list them, so they stay disabled until
  // _OnToneBox releases the free tone on a line kind that has them.
  for (size_t i = 3; i < 8; ++i) EnableItem(kExchangeIds[i], FALSE);
  // A stored code outside the range of this line kind is reset and saved. For example, 5 becomes 0
  // on an E1TS line, which stops at 3, but is kept on another kind.
  if (m_pCfg->dwPbxTone > (m_dwKind == LINE_KIND_E1TS ? 3u : 8u)) {
    m_pCfg->dwPbxTone = 0;
    _Store(&TLineCfg::dwPbxTone);
  }
  // Brought into the slider's range 0 to 310 before the slider is bound to the field.
  if (m_pCfg->dwToneFrequency > 310) m_pCfg->dwToneFrequency = 310;
  m_pFrequency = _Add<SWTrackBar>(this, IDC_FREQUENCY, 0, 310, &m_pCfg->dwToneFrequency, IDC_FREQUENCY_LABEL);
  m_pFrequency->wSetText("%d Гц", iHertz(m_pCfg->dwToneFrequency));
  CheckItem(IDC_425, 1);
  // The level sliders are bound to no field, unlike the frequency slider: _OnLevel reads the
  // position itself and needs the old value still in m_pCfg to compare with.
  m_pToneLevel = _Add<SWTrackBar>(this, IDC_TONE_LEVEL, 0, 15, nullptr, IDC_TONE_LEVEL_LABEL);
  m_pToneLevel->SetPos(static_cast<int>(m_pCfg->dwToneLevel));
  m_pToneLevel->wSetText("%d dB", iDecibels(m_pCfg->dwToneLevel));
  m_pPbxLevel = _Add<SWTrackBar>(this, IDC_PBX_LEVEL, 0, 15, nullptr, IDC_PBX_LEVEL_LABEL);
  m_pPbxLevel->SetPos(static_cast<int>(m_pCfg->dwPbxToneLevel));
  m_pPbxLevel->wSetText("%d dB", iDecibels(m_pCfg->dwPbxToneLevel));
  // Taken before the worker starts, so the first tick has a state to compare with.
  m_dwVoicePossible = _blVoicePossible() ? 1 : 0;
  _Enable();
  m_Refresh.SetPeriod(500);
  m_Refresh.SetContext(this);
  m_Refresh.SetCallback(_dwTick);
  m_Refresh.dwStart();
  return 0;
}

// Clears the check marks only; the board and m_pCfg->dwPbxTone are not touched.
void CTPbxToneDialog::_ReleaseExchangeBoxes() {
  for (DWORD dwId : kExchangeIds) CheckItem(dwId, 0);
}

void CTPbxToneDialog::_Enable() {
  if (!m_dwVoicePossible) {
    _ReleaseExchangeBoxes();
    CheckItem(IDC_TONE, 0);
  }
  // The closing 0u ends the variable list of control IDs. The boxes of codes 4 to 8 are left out
  // on purpose of this switch, whichever way it goes.
  EnableItems(m_dwVoicePossible ? TRUE : FALSE, IDC_FREQUENCY, IDC_FREQUENCY_LABEL, IDC_TONE_LEVEL, IDC_TONE_LEVEL_LABEL,
              IDC_TONE, kExchangeIds[0], kExchangeIds[1], kExchangeIds[2], IDC_425, IDC_460, IDC_PBX_LEVEL,
              IDC_PBX_LEVEL_LABEL, 0u);
}

// Runs on the worker. PostMessage queues the tick and returns, so the worker does not wait for the
// GUI thread and touches no control.
DWORD CTPbxToneDialog::_dwTick(void* pContext) {
  static_cast<CTPbxToneDialog*>(pContext)->PostMessage(WM_TONE_TICK, 0, 0);
  return 0;
}

void CTPbxToneDialog::_OnToneBox() {
  if (dwIsItemChecked(IDC_TONE)) {
    // The exchange tone has to be off before the free tone goes out on the same line.
    _StopExchangeTone();
    DWORD dwError = m_pBoard->dwGenTone(m_dwLine, static_cast<DWORD>(iHertz(m_pCfg->dwToneFrequency)));
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwGenTone", dwError, 0);
      return;
    }
    // While the free tone sounds, no exchange signal can be chosen; releasing the tone box gives
    // the boxes back.
    for (DWORD dwId : kExchangeIds) EnableItem(dwId, FALSE);
    return;
  }
  // A frequency of 0 turns the free tone off.
  DWORD dwError = m_pBoard->dwGenTone(m_dwLine, 0);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwGenTone", dwError, 0);
  CheckItem(IDC_TONE, 0);
  EnableItems(TRUE, kExchangeIds[0], kExchangeIds[1], kExchangeIds[2], 0u);
  // The first three signals come back for every line; codes 4 to 8 only for a line kind above 3.
  const BOOL blAll = m_pDriver->dwGetLineKind(m_dwGlobalLine) > 3;
  for (size_t i = 3; i < 8; ++i) EnableItem(kExchangeIds[i], blAll);
}

// The click has already changed the box, so an unchecked box here means the user released it. For
// a new signal the old code is kept aside so that a refusal can be undone: with code 1 sounding, a
// click on Busy sets code 3 and passes 1 as dwPrevious.
void CTPbxToneDialog::_OnExchangeBox(DWORD dwCode, DWORD dwId) {
  if (!dwIsItemChecked(dwId)) {
    _StopExchangeTone();
    return;
  }
  const DWORD dwPrevious = m_pCfg->dwPbxTone;
  m_pCfg->dwPbxTone = dwCode;
  _StartExchangeTone(dwId, dwPrevious);
}

// A refused exchange tone leaves the boxes and the running tone as they were.
void CTPbxToneDialog::_StartExchangeTone(DWORD dwId, DWORD dwPrevious) {
  // The free tone must be stopped first. If the board refuses that, the click is undone and the
  // old code put back before anything else changes.
  if (dwIsItemChecked(IDC_TONE)) {
    DWORD dwError = m_pBoard->dwGenTone(m_dwLine, 0);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwGenTone", dwError, 0);
      CheckItem(dwId, 0);
      m_pCfg->dwPbxTone = dwPrevious;
      return;
    }
    CheckItem(IDC_TONE, 0);
  }
  EnableItem(IDC_TONE, FALSE);
  // Going from one exchange signal to another needs no stop between them; the new code is sent
  // straight away.
  DWORD dwError = m_pBoard->dwGenPBXTone(m_dwLine, m_pCfg->dwPbxTone, m_dwSelect);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwGenPBXTone", dwError, 0);
    CheckItem(dwId, 0);
    m_pCfg->dwPbxTone = dwPrevious;
    // With no earlier exchange signal the free tone box is handed back; otherwise the earlier
    // signal still blocks it.
    if (dwPrevious == 0) EnableItem(IDC_TONE, TRUE);
    return;
  }
  // Saved only once the board has accepted the code. Clearing all boxes and checking one again
  // makes them act like a radio group.
  _Store(&TLineCfg::dwPbxTone);
  _ReleaseExchangeBoxes();
  CheckItem(dwId, 1);
}

void CTPbxToneDialog::_StopExchangeTone() {
  _ReleaseExchangeBoxes();
  // Code 0 means no exchange signal is on, so callers may call this at any time without a needless
  // board call.
  if (m_pCfg->dwPbxTone == 0) return;
  m_pCfg->dwPbxTone = 0;
  _Store(&TLineCfg::dwPbxTone);
  DWORD dwError = m_pBoard->dwGenPBXTone(m_dwLine, 0, 0);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwGenPBXTone", dwError, 0);
  EnableItem(IDC_TONE, TRUE);
  _ReleaseExchangeBoxes();
}

// Selector 0 stands for 425 and 1 for 460; the other button is cleared here. The current tone code
// is sent again with the new selector, so a sounding signal changes at once, and m_dwSelect is
// kept for the next start.
void CTPbxToneDialog::_OnSelect(DWORD dwSelect) {
  CheckItem(dwSelect ? IDC_425 : IDC_460, 0);
  m_dwSelect = dwSelect;
  DWORD dwError = m_pBoard->dwGenPBXTone(m_dwLine, m_pCfg->dwPbxTone, m_dwSelect);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwGenPBXTone", dwError, 0);
}

// The slider is bound, so dwToneFrequency already holds the new step, not hertz; iHertz converts
// it for the label and the board. A sounding free tone follows the slider.
void CTPbxToneDialog::_OnFrequency() {
  m_pFrequency->wSetText("%d Гц", iHertz(m_pCfg->dwToneFrequency));
  _Store(&TLineCfg::dwToneFrequency);
  if (dwIsItemChecked(IDC_TONE)) m_pBoard->dwGenTone(m_dwLine, static_cast<DWORD>(iHertz(m_pCfg->dwToneFrequency)));
}

// Serves both level sliders; pField selects the setting and with it the board call.
void CTPbxToneDialog::_OnLevel(SWTrackBar* pSlider, DWORD TLineCfg::*pField) {
  const DWORD dwLevel = static_cast<DWORD>(pSlider->iGetPos());
  if (dwLevel == m_pCfg.get()->*pField) return;
  pSlider->wSetText("%d dB", iDecibels(dwLevel));
  const BOOL blTone = pField == &TLineCfg::dwToneLevel;
  DWORD dwError = blTone ? m_pBoard->dwSetToneLevel(m_dwLine, dwLevel) : m_pBoard->dwSetPBXToneLevel(m_dwLine, dwLevel);
  if (dwError != 0) {
    iShowBoardError(blTone ? "CTQuillMBoard::dwSetToneLevel" : "CTQuillMBoard::dwSetPBXToneLevel", dwError, 0);
    return;
  }
  // Updated only after the board accepts. If 5 is stored and 7 is refused, the field stays 5, so
  // the next touch at 7 still differs and is sent again.
  m_pCfg.get()->*pField = dwLevel;
  _Store(pField);
}

DWORD CTPbxToneDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  for (DWORD i = 0; i < 8; ++i) {
    if (dwControlId == kExchangeIds[i]) {
      // Codes start at 1 because 0 is kept for no signal: index 2, box 1019, is code 3.
      _OnExchangeBox(i + 1, dwControlId);
      return 1;
    }
  }
  switch (dwControlId) {
    case IDC_TONE: _OnToneBox(); return 1;
    case IDC_425: _OnSelect(0); return 1;
    case IDC_460: _OnSelect(1); return 1;
    default: return 0;
  }
}

DWORD CTPbxToneDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TONE_TICK) {
    // A tick may still be in the queue after the worker was stopped; it is dropped here.
    if (m_pBoard && m_Refresh.blIsRunning()) {
      DWORD dwPossible = _blVoicePossible() ? 1 : 0;
      // Only a change of state reaches _Enable, so the boxes are not reset on every tick.
      if (dwPossible != m_dwVoicePossible) {
        m_dwVoicePossible = dwPossible;
        _Enable();
      }
    }
    return 0;
  }
  // Messages can arrive before dwOnCreate has made the sliders.
  if (m_pFrequency) {
    if (m_pFrequency->dwIsTouch(uMsg, wParam, lParam)) {
      _OnFrequency();
      return 0;
    }
    if (m_pToneLevel->dwIsTouch(uMsg, wParam, lParam)) {
      _OnLevel(m_pToneLevel, &TLineCfg::dwToneLevel);
      return 0;
    }
    if (m_pPbxLevel->dwIsTouch(uMsg, wParam, lParam)) {
      _OnLevel(m_pPbxLevel, &TLineCfg::dwPbxToneLevel);
      return 0;
    }
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}

// The worker stops first so no new ticks are posted during closing. The base class closes last,
// because the steps before it still use m_pBoard and m_pCfg.
DWORD CTPbxToneDialog::dwOnClose() {
  m_Refresh.Stop();
  if (m_pBoard && m_pBoard->blIsLineActive(m_dwLine)) {
    _StopExchangeTone();
    m_pBoard->dwGenTone(m_dwLine, 0);
  }
  return CTLineSetupDialog::dwOnClose();
}
