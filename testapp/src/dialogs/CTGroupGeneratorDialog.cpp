// The tone generator dialog of the lines selected in the lines list.
#include <CTToneDialogs.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include "ConnectDialogTemplates.h"
#include "ToneControls.h"

namespace {

// Drives two tone sources on the selected lines: a tone of free frequency and the three exchange
// tones, each source with its own level. dwOnCreate seeds the members from the first selected
// record, and buttons and sliders change those members before any board is called. Tones go
// through _EachVoiceLine, which passes over lines that cannot carry voice, while levels and stored
// settings go to the whole selection. The records hold slider steps; the frequency becomes hertz
// only for the label and the board call.
enum : DWORD {
  IDC_TONE_START = 11297,
  IDC_TONE_STOP = 1250,
  IDC_APPLY = 11382,
};

constexpr DWORD kAllKinds = 0xFFFFFFFFu;
constexpr DWORD kAnalogue = KIND_BIT(LINE_KIND_FXOM) | KIND_BIT(LINE_KIND_FXO) | KIND_BIT(LINE_KIND_FXS);

// "Начать" and "Прекратить" of the exchange tones by code 1..3.
struct TExchangeButtons {
  DWORD dwStart;
  DWORD dwStop;
};
// The position in this table gives the tone code: entry i stands for code i + 1. The same ids are
// written out again in kControls, so a change here needs the same change there.
constexpr TExchangeButtons kExchange[3] = {{11301, 11303}, {11304, 11305}, {11306, 11307}};

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Генерация тона произвольной частоты", 10, 4, 300, 160},
    {SWC_GROUPBOX, 0, "Частота", 20, 22, 280, 56},
    {SWC_TRACKBAR, IDC_FREQUENCY, "", 30, 42, 190, 26},
    {SWC_STATIC, IDC_FREQUENCY_LABEL, "", 226, 44, 70, 20},
    {SWC_GROUPBOX, 0, "Уровень генерации тона", 20, 82, 280, 50},
    {SWC_TRACKBAR, IDC_TONE_LEVEL, "", 30, 100, 190, 26},
    {SWC_STATIC, IDC_TONE_LEVEL_LABEL, "", 226, 102, 70, 20},
    {SWC_PUSHCHECK, IDC_TONE_START, "Начать", 20, 134, 130, 26},
    {SWC_PUSHCHECK, IDC_TONE_STOP, "Прекратить", 160, 134, 130, 26},
    {SWC_GROUPBOX, 0, "Сигналы АТС", 320, 4, 300, 280},
    {SWC_GROUPBOX, 0, "DialTone", 330, 22, 280, 50},
    {SWC_PUSHCHECK, 11301, "Начать", 340, 40, 125, 26},
    {SWC_PUSHCHECK, 11303, "Прекратить", 475, 40, 125, 26},
    {SWC_GROUPBOX, 0, "BackRing", 330, 76, 280, 50},
    {SWC_PUSHCHECK, 11304, "Начать", 340, 94, 125, 26},
    {SWC_PUSHCHECK, 11305, "Прекратить", 475, 94, 125, 26},
    {SWC_GROUPBOX, 0, "Busy", 330, 130, 280, 50},
    {SWC_PUSHCHECK, 11306, "Начать", 340, 148, 125, 26},
    {SWC_PUSHCHECK, 11307, "Прекратить", 475, 148, 125, 26},
    {SWC_GROUPBOX, 0, "Частота тонов АТС", 330, 184, 280, 44},
    {SWC_RADIO, IDC_425, "425 Гц", 340, 202, 125, 20, SWS_GROUP},
    {SWC_RADIO, IDC_460, "460 Гц", 475, 202, 125, 20},
    {SWC_GROUPBOX, 0, "Уровень генерации тона АТС", 330, 230, 280, 50},
    {SWC_TRACKBAR, IDC_PBX_LEVEL, "", 340, 248, 190, 26},
    {SWC_STATIC, IDC_PBX_LEVEL_LABEL, "", 536, 250, 70, 20},
    {SWC_BUTTON, IDC_APPLY, "Применить", 410, 292, 100, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 520, 292, 100, 26},
};

}  // namespace

const SWDialogTemplate g_GroupGeneratorTemplate{IDD_GROUP_GENERATOR, "Генератор частот для группы каналов", 630, 328,
                                                kControls};

CTGroupGeneratorDialog::CTGroupGeneratorDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_GENERATOR, pList, pDriver) {
  m_dwCloseCommand = 40058;
}

SWDialog* CTGroupGeneratorDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupGeneratorDialog>(pParent, pList, pDriver));
}

DWORD CTGroupGeneratorDialog::dwOnCreate() {
  SetIcon(KORVET_DIALOG_ICON);
  auto pCfg = std::make_unique<TLineCfg>();
  if (_blFirstRecord(kAllKinds, pCfg.get())) {
    m_dwStep = std::min<DWORD>(pCfg->dwToneFrequency, 310);
    m_dwToneLevel = std::min<DWORD>(pCfg->dwToneLevel, 15);
    m_dwPbxLevel = std::min<DWORD>(pCfg->dwPbxToneLevel, 15);
  }
  // No record keeps the frequency select (dwPbxTone is the tone's code, not its frequency): the
  // dialog opens at 425 Hz, as the line's own tone dialog does.
  m_pFrequency = _Add<SWTrackBar>(this, IDC_FREQUENCY, 0, 310, nullptr, IDC_FREQUENCY_LABEL);
  m_pToneLevel = _Add<SWTrackBar>(this, IDC_TONE_LEVEL, 0, 15, nullptr, IDC_TONE_LEVEL_LABEL);
  m_pPbxLevel = _Add<SWTrackBar>(this, IDC_PBX_LEVEL, 0, 15, nullptr, IDC_PBX_LEVEL_LABEL);
  m_pFrequency->SetPos(static_cast<int>(m_dwStep));
  m_pToneLevel->SetPos(static_cast<int>(m_dwToneLevel));
  m_pPbxLevel->SetPos(static_cast<int>(m_dwPbxLevel));
  _ShowLabels();
  CheckItem(m_dwSelect ? IDC_460 : IDC_425, 1);
  return 0;
}

void CTGroupGeneratorDialog::_ShowLabels() {
  m_pFrequency->wSetText("%d Гц", iHertz(m_dwStep));
  m_pToneLevel->wSetText("%d dB", iDecibels(m_dwToneLevel));
  m_pPbxLevel->wSetText("%d dB", iDecibels(m_dwPbxLevel));
}

// Analogue lines off hook and E1 time slots that carry voice; every refusal is shown.
template <typename TSend>
void CTGroupGeneratorDialog::_EachVoiceLine(const char* pszAnalogueCaption, const char* pszE1Caption, TSend send) {
  // The selection is walked afresh for each call, and the state of each line is tested just before
  // sending. A line that fails the test is skipped without a message; one that refuses the command
  // gets a message box of its own.
  for (const TGroupLine& line : _Selection(kAnalogue | KIND_BIT(LINE_KIND_E1TS))) {
    const BOOL blE1 = line.dwKind == LINE_KIND_E1TS;
    if (blE1 ? !line.pBoard->blIsVoiceReady(line.dwLine) : !line.pBoard->blIsLineActive(line.dwLine)) continue;
    DWORD dwError = send(line);
    if (dwError != 0) iShowBoardError(blE1 ? pszE1Caption : pszAnalogueCaption, line.pBoard, dwError, 0);
  }
}

void CTGroupGeneratorDialog::_GroupTone() {
  // Frequency 0 is what gets sent while the tone is switched off, so start and stop share this one
  // path.
  const DWORD dwFrequency = m_dwToneOn ? static_cast<DWORD>(iHertz(m_dwStep)) : 0;
  _EachVoiceLine("CTQuillMBoard::dwGenTone on analog line", "CTQuillMBoard::dwGenTone on QuillE1Line",
                 [&](const TGroupLine& line) { return line.pBoard->dwGenTone(line.dwLine, dwFrequency); });
}

void CTGroupGeneratorDialog::_GroupExchangeTone() {
  _EachVoiceLine("CTQuillMBoard::dwGenPBXTone on analog line", "CTQuillMBoard::blGenPBXTone on 'QuillE1Line'",
                 [&](const TGroupLine& line) { return line.pBoard->dwGenPBXTone(line.dwLine, m_dwCode, m_dwSelect); });
}

// The pointer to member picks the field, which lets one loop store the step or either level.
// Unlike the tone commands, it writes to selected lines whatever their state.
void CTGroupGeneratorDialog::_Store(DWORD TLineCfg::*pField, DWORD dwValue) {
  for (const TGroupLine& line : _Selection(kAllKinds)) _UpdateRecord(line, [&](TLineCfg& cfg) { cfg.*pField = dwValue; });
}

// Levels are sent without the voice test of _EachVoiceLine, so a line that is idle now gets its
// level too.
void CTGroupGeneratorDialog::_SetLevels(BOOL blExchange) {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    DWORD dwError = blExchange ? line.pBoard->dwSetPBXToneLevel(line.dwLine, m_dwPbxLevel)
                               : line.pBoard->dwSetToneLevel(line.dwLine, m_dwToneLevel);
    if (dwError != 0) {
      iShowBoardError(blExchange ? "CTQuillMBoard::dwSetPBXToneLevel" : "CTQuillMBoard::dwSetToneLevel", line.pBoard,
                      dwError, 0);
    }
  }
}

// Resends the current state instead of starting anything: with the free tone off, _GroupTone sends
// 0, and with no exchange tone chosen the code sent is 0.
void CTGroupGeneratorDialog::_Apply() {
  _GroupTone();
  _Store(&TLineCfg::dwToneFrequency, m_dwStep);
  _GroupExchangeTone();
  _SetLevels(FALSE);
  _Store(&TLineCfg::dwToneLevel, m_dwToneLevel);
  _SetLevels(TRUE);
  _Store(&TLineCfg::dwPbxToneLevel, m_dwPbxLevel);
}

DWORD CTGroupGeneratorDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  for (DWORD i = 0; i < 3; ++i) {
    if (dwControlId == kExchange[i].dwStart || dwControlId == kExchange[i].dwStop) {
      // Pressing 11304 matches entry 1 and gives code 2. Any of the three stop buttons gives code
      // 0, so it does not matter which tone was started.
      m_dwCode = dwControlId == kExchange[i].dwStart ? i + 1 : 0;
      _GroupExchangeTone();
      // The button is a push-like check box; clearing it makes it act as a plain push button.
      CheckItem(dwControlId, 0);
      return 1;
    }
  }
  switch (dwControlId) {
    case IDC_TONE_START:
    case IDC_TONE_STOP:
      m_dwToneOn = dwControlId == IDC_TONE_START ? 1 : 0;
      _GroupTone();
      CheckItem(dwControlId, 0);
      return 1;
    case IDC_425:
    case IDC_460:
      m_dwSelect = dwControlId == IDC_460 ? 1 : 0;
      // With no exchange tone on, the new choice is only kept in m_dwSelect and goes out with the
      // next start.
      if (m_dwCode != 0) _GroupExchangeTone();
      return 1;
    case IDC_APPLY: _Apply(); return 1;
    default: return 0;
  }
}

DWORD CTGroupGeneratorDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Messages can arrive before dwOnCreate has added the sliders; until then they go straight to
  // the base class.
  if (!m_pFrequency) return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
  if (m_pFrequency->dwIsTouch(uMsg, wParam, lParam)) {
    const DWORD dwStep = static_cast<DWORD>(m_pFrequency->iGetPos());
    // Only a real change of step is stored and sent; a touch that leaves the slider in place is
    // still consumed.
    if (dwStep != m_dwStep) {
      m_dwStep = dwStep;
      _ShowLabels();
      _Store(&TLineCfg::dwToneFrequency, m_dwStep);
      if (m_dwToneOn) _GroupTone();
    }
    return 0;
  }
  for (BOOL blExchange : {FALSE, TRUE}) {
    SWTrackBar* pSlider = blExchange ? m_pPbxLevel : m_pToneLevel;
    if (!pSlider->dwIsTouch(uMsg, wParam, lParam)) continue;
    // A reference, so the assignment below updates the dialog's own level, which _ShowLabels and
    // _SetLevels then read.
    DWORD& dwMember = blExchange ? m_dwPbxLevel : m_dwToneLevel;
    const DWORD dwLevel = static_cast<DWORD>(pSlider->iGetPos());
    if (dwLevel != dwMember) {
      dwMember = dwLevel;
      _ShowLabels();
      _Store(blExchange ? &TLineCfg::dwPbxToneLevel : &TLineCfg::dwToneLevel, dwLevel);
      _SetLevels(blExchange);
    }
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
