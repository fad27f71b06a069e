// The connect dialog of the lines selected in the lines list.
#include <CTConnectDialogs.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>
#include <CTText.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "CallerIdControls.h"
#include "ConnectDialogTemplates.h"

namespace {

// Sets up and runs calls on the selected lines of every kind: dialling, hook state, ringing and
// the caller ID sent with a ring. _Reload takes starting values from the stored line records into
// the member fields and shows them. From then on dwOnCommand and dwMessageHandler move edits from
// the controls into those fields, and the _Store methods write them to the record of each selected
// line that they apply to. The _OnHook, _OnDial and _OnRing methods act on the boards at once,
// using the fields rather than the records. Hence a field must be current before its _Store method
// or an action runs.
enum : DWORD {
  IDC_NUMBER = 1083,
  IDC_PULSE = 1092,
  IDC_TONE = 1097,
  IDC_LEVEL = 11242,
  IDC_LEVEL_LABEL = 11243,
  IDC_RING_ON = 11278,
  IDC_RING_OFF = 11280,
  IDC_OFF_HOOK = 11276,
  IDC_ON_HOOK = 1143,
  IDC_DIAL = 1135,
  IDC_FLASH = 11227,
  IDC_APPLY = 11382,
};

constexpr DWORD kAllKinds = 0xFFFFFFFFu;
constexpr DWORD kExchange = KIND_BIT(LINE_KIND_FXOM) | KIND_BIT(LINE_KIND_FXO);
// FXS lines are not in this mask, so the hook buttons pass them by; ringing is the action meant
// for them, in _OnRing.
constexpr DWORD kHookKinds = kExchange | KIND_BIT(LINE_KIND_E1TS);

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Номер дестинатора", 10, 4, 300, 52},
    {SWC_EDIT, IDC_NUMBER, "", 20, 24, 280, 24},
    {SWC_GROUPBOX, 0, "Режим набора номера (FXO, FXOM)", 10, 60, 300, 48},
    {SWC_RADIO, IDC_PULSE, "Импульсный", 20, 80, 130, 20, SWS_GROUP},
    {SWC_RADIO, IDC_TONE, "Тональный", 160, 80, 130, 20},
    {SWC_GROUPBOX, 0, "Уровень DTMF набора (dB)", 10, 112, 300, 56},
    {SWC_TRACKBAR, IDC_LEVEL, "", 20, 134, 190, 26},
    {SWC_STATIC, IDC_LEVEL_LABEL, "", 216, 136, 90, 20},
    {SWC_GROUPBOX, 0, "Номер оригинатора", 10, 172, 300, 52},
    {SWC_EDIT, IDC_ORIGINATOR, "", 20, 192, 280, 24},
    {SWC_GROUPBOX, 0, "Настройки генератора CallerID (FXS)", 320, 4, 290, 220},
    {SWC_STATIC, 0, "Метод передачи данных", 330, 24, 200, 18},
    {SWC_RADIO, IDC_METHOD_NONE, "Нет", 330, 44, 80, 20, SWS_GROUP},
    {SWC_RADIO, IDC_METHOD_SDMF, "SMDF", 414, 44, 80, 20},
    {SWC_RADIO, IDC_METHOD_MDMF, "MDMF", 498, 44, 80, 20},
    {SWC_STATIC, 0, "Причина отсутствия номера", 330, 72, 200, 18},
    {SWC_RADIO, IDC_NUMBER_UNKNOWN, "Неизвестен", 330, 92, 120, 20, SWS_GROUP},
    {SWC_RADIO, IDC_NUMBER_HIDDEN, "Скрыт", 460, 92, 120, 20},
    {SWC_STATIC, 0, "Причина отсутствия имени", 330, 120, 200, 18},
    {SWC_RADIO, IDC_NAME_UNKNOWN, "Неизвестен", 330, 140, 120, 20, SWS_GROUP},
    {SWC_RADIO, IDC_NAME_HIDDEN, "Скрыт", 460, 140, 120, 20},
    {SWC_STATIC, 0, "UserName", 330, 172, 80, 18},
    {SWC_EDIT, IDC_USER_NAME, "", 414, 170, 186, 24},
    {SWC_PUSHCHECK, IDC_RING_ON, "Выдать звонок (FXS)", 10, 234, 195, 26},
    {SWC_PUSHCHECK, IDC_RING_OFF, "Прекратить звонок (FXS)", 213, 234, 195, 26},
    {SWC_PUSHCHECK, IDC_OFF_HOOK, "Трубку снять", 10, 266, 195, 26},
    {SWC_PUSHCHECK, IDC_ON_HOOK, "Трубку положить", 213, 266, 195, 26},
    {SWC_BUTTON, IDC_DIAL, "Набрать номер", 416, 234, 194, 26},
    {SWC_BUTTON, IDC_FLASH, "FLASH", 416, 266, 194, 26, SWS_DISABLED},
    {SWC_BUTTON, IDC_APPLY, "Применить", 400, 304, 100, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 510, 304, 100, 26},
};

}  // namespace

const SWDialogTemplate g_GroupConnectTemplate{IDD_GROUP_CONNECT, "Установка соединения для группы каналов", 620, 340,
                                              kControls};

CTGroupConnectDialog::CTGroupConnectDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_CONNECT, pList, pDriver) {
  m_dwCloseCommand = 40047;
}

SWDialog* CTGroupConnectDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupConnectDialog>(pParent, pList, pDriver));
}

// The dialog comes up with the number edit focused, which reloads it from the selection.
DWORD CTGroupConnectDialog::dwOnCreate() {
  SetIcon(KORVET_DIALOG_ICON);
  m_pLevel = _Add<SWTrackBar>(this, IDC_LEVEL, 0, 15, nullptr, IDC_LEVEL_LABEL);
  _Reload();
  return 0;
}

void CTGroupConnectDialog::_Reload() {
  m_wszNumber[0] = 0;
  m_wszOriginator[0] = 0;
  // Tone is set directly here, not through _OnDialMode, which would write the mode to the records
  // of the selected exchange lines.
  CheckItem(IDC_TONE, 1);
  CheckItem(IDC_PULSE, 0);
  m_dwDialMode = 1;
  auto pCfg = std::make_unique<TLineCfg>();
  const std::vector<TGroupLine> lines = _Selection(kAllKinds);
  for (const TGroupLine& line : lines) {
    m_dwReferenceKind = line.dwKind;
    line.pBoard->GetLineConfig(line.dwLine, pCfg.get());
    // Each text comes from the first line that has one, so the number may come from the first line
    // and the originator from the third. The walk ends once both are found.
    if (m_wszNumber[0] == 0) CopyText(m_wszNumber, std::size(m_wszNumber), pCfg->wszDialNumber);
    if (m_wszOriginator[0] == 0) CopyText(m_wszOriginator, std::size(m_wszOriginator), pCfg->wszOriginator);
    if (m_wszNumber[0] != 0 && m_wszOriginator[0] != 0) break;
  }
  // Cleared first, so that a selection without FXS lines shows no method and no user name rather
  // than those of an earlier selection.
  m_dwMethod = m_dwNoNumberReason = m_dwNoNameReason = 0;
  m_wszUserName[0] = 0;
  if (_blFirstRecord(KIND_BIT(LINE_KIND_FXS), pCfg.get())) {
    m_dwMethod = pCfg->dwCallerIdMethod;
    CopyText(m_wszUserName, std::size(m_wszUserName), pCfg->wszUserName);
    m_dwNoNumberReason = pCfg->dwNoNumberReason;
    m_dwNoNameReason = pCfg->dwNoNameReason;
    m_dwCpc = pCfg->dwCpc;
  }
  // The fields above must be loaded before the edits are written. A changed edit comes back as
  // EN_CHANGE, and for the originator and user name that runs _StoreOriginator, which writes the
  // method, reasons, user name and CPC as well; stale fields would end up in the FXS records.
  _ShowText(IDC_NUMBER, m_wszNumber);
  _ShowText(IDC_ORIGINATOR, m_wszOriginator);
  _ShowText(IDC_USER_NAME, m_wszUserName);
  if (!lines.empty()) {
    lines.front().pBoard->GetLineConfig(lines.front().dwLine, pCfg.get());
    // The slider runs from 0 to 15, so a larger stored level is cut to 15. With nothing selected
    // the previous level stays.
    m_dwDtmfLevel = std::min<DWORD>(pCfg->dwDtmfDialLevel, 15);
  }
  m_pLevel->SetPos(static_cast<int>(m_dwDtmfLevel));
  _ShowLevel();
  if (m_wszNumber[0] == 0) EnableItem(IDC_DIAL, FALSE);
  _ShowCallerIdRadios();
  _EnableCallerId();
}

// A reload shows what the selection holds and changes no line: only the operator's edits are spread
// over the selected lines, so the edits' change notices store nothing while the reload writes them.
void CTGroupConnectDialog::_ShowText(DWORD dwId, const WCHAR* pwszText) {
  WCHAR wszShown[40] = {};
  iGetItemText(dwId, wszShown, 40);
  if (std::u16string_view(wszShown) == std::u16string_view(pwszText)) return;
  m_blShowing = TRUE;
  SetItemTextW(dwId, pwszText);
  m_blShowing = FALSE;
}

void CTGroupConnectDialog::_ShowLevel() {
  // One step is 3 dB and the top step is 0 dB: level 15 gives 45 - 45 = 0, level 10 gives 30 - 45
  // = -15, and level 0 gives -45.
  m_pLevel->wSetText("%d dB (%d)", 3 * static_cast<int>(m_dwDtmfLevel) - 45, static_cast<int>(m_dwDtmfLevel));
}

void CTGroupConnectDialog::_ShowCallerIdRadios() {
  ShowCallerIdRadios(this, m_dwMethod, m_dwNoNumberReason, m_dwNoNameReason);
}

// Enables the caller ID controls that make sense for the reference kind and method. It must run
// again whenever the method changes or the originator or user name is edited, because the reason
// radios depend on whether those texts are empty. For kinds other than FXS and E1TS the controls
// are left as they are.
void CTGroupConnectDialog::_EnableCallerId() {
  const BOOL blNoNumber = m_wszOriginator[0] == 0;
  if (m_dwReferenceKind == LINE_KIND_FXS) {
    if (m_dwMethod == 0) {
      EnableItems(FALSE, IDC_ORIGINATOR, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN,
                  IDC_USER_NAME, 0u);
    } else if (m_dwMethod == 1) {
      EnableItem(IDC_ORIGINATOR, TRUE);
      EnableItems(FALSE, IDC_USER_NAME, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, 0u);
      // A reason for a missing number can be chosen only while there is no number. The name
      // reasons below follow the same rule.
      EnableItems(blNoNumber, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, 0u);
    } else {
      // Any value other than 0 and 1 is treated as 2, and the field itself is changed, so a later
      // _StoreOriginator writes 2.
      m_dwMethod = 2;
      EnableItems(TRUE, IDC_ORIGINATOR, IDC_USER_NAME, 0u);
      EnableItems(blNoNumber, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, 0u);
      EnableItems(m_wszUserName[0] == 0 ? TRUE : FALSE, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, 0u);
    }
  } else if (m_dwReferenceKind == LINE_KIND_E1TS) {
    // On E1TS lines the originator travels with the dial command in _OnDial, so it stays editable
    // while the FXS generator settings are off.
    EnableItem(IDC_ORIGINATOR, TRUE);
    EnableItems(FALSE, IDC_METHOD_NONE, IDC_METHOD_SDMF, IDC_METHOD_MDMF, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN,
                IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, 0u);
  }
}

void CTGroupConnectDialog::_StoreDialMode() {
  // Pulse or tone is kept for exchange lines alone; records of the other kinds in the selection
  // are not touched.
  for (const TGroupLine& line : _Selection(kExchange)) _UpdateRecord(line, [&](TLineCfg& cfg) { cfg.dwToneDial = m_dwDialMode; });
}

void CTGroupConnectDialog::_StoreNumber() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    _UpdateRecord(line,
                  [&](TLineCfg& cfg) { CopyText(cfg.wszDialNumber, std::size(cfg.wszDialNumber), m_wszNumber); });
  }
}

void CTGroupConnectDialog::_StoreOriginator() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    _UpdateRecord(line, [&](TLineCfg& cfg) {
      CopyText(cfg.wszOriginator, std::size(cfg.wszOriginator), m_wszOriginator);
      // The originator goes to lines of every kind, but the rest belongs to the FXS caller ID
      // generator. This return leaves the lambda, not the loop, so the next line is still handled.
      if (line.dwKind != LINE_KIND_FXS) return;
      cfg.dwCallerIdMethod = m_dwMethod;
      cfg.dwNoNumberReason = m_dwNoNumberReason;
      CopyText(cfg.wszUserName, std::size(cfg.wszUserName), m_wszUserName);
      cfg.dwNoNameReason = m_dwNoNameReason;
      cfg.dwCpc = m_dwCpc;
    });
  }
}

void CTGroupConnectDialog::_StoreDtmfLevel() {
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    _UpdateRecord(line, [&](TLineCfg& cfg) { cfg.dwDtmfDialLevel = m_dwDtmfLevel; });
  }
}

// Sends the level to the boards and shows just the first failure of a pass. The slider calls this
// at each new position, so a message per line would bury the user in boxes; the remaining lines
// are still tried.
void CTGroupConnectDialog::_ApplyDtmfLevel() {
  BOOL blShown = FALSE;
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    DWORD dwError = line.pBoard->dwSetDTMFDialLevel(line.dwLine, m_dwDtmfLevel);
    if (dwError != 0 && !blShown) {
      iShowBoardError("CTQuillMBoard::dwSetDTMFDialLevel", line.pBoard, dwError, 0);
      blShown = TRUE;
    }
  }
}

void CTGroupConnectDialog::_OnDialMode(DWORD dwTone) {
  CheckItem(dwTone ? IDC_PULSE : IDC_TONE, 0);
  m_dwDialMode = dwTone;
  // The level concerns DTMF, so the slider and its label are off in pulse mode.
  EnableItems(dwTone ? TRUE : FALSE, IDC_LEVEL, IDC_LEVEL_LABEL, 0u);
  _StoreDialMode();
}

void CTGroupConnectDialog::_OnHook(DWORD dwState) {
  _Each(
      kHookKinds, dwState ? "CTQuillMBoard::dwSetHook(1)" : "CTQuillMBoard::dwSetHook(0)",
      [&](const TGroupLine& line) {
        const BOOL blActive = line.pBoard->blIsLineActive(line.dwLine);
        // Going off hook is for lines that are not yet active. Going on hook takes active ones and
        // also an E1TS line with an incoming call, which may not be active yet, so that a waiting
        // call can be turned down.
        if (dwState) return !blActive;
        return blActive || (line.dwKind == LINE_KIND_E1TS && line.pBoard->blIsIncomingCall(line.dwLine));
      },
      [&](const TGroupLine& line) { return line.pBoard->dwSetHook(line.dwLine, dwState); });
}

void CTGroupConnectDialog::_OnDial() {
  WCHAR wszText[40] = {};
  iGetItemText(IDC_NUMBER, wszText, 32);
  // The edit is rewritten only when trimming changed the text, which avoids a needless EN_CHANGE
  // and another store over the selection.
  if (blTrimDialText(wszText)) SetItemTextW(IDC_NUMBER, wszText);
  CopyText(m_wszNumber, std::size(m_wszNumber), wszText);
  iGetItemText(IDC_ORIGINATOR, wszText, 32);
  if (blTrimDialText(wszText)) SetItemTextW(IDC_ORIGINATOR, wszText);
  CopyText(m_wszOriginator, std::size(m_wszOriginator), wszText);
  for (const TGroupLine& line : _Selection(kAllKinds)) {
    if (!line.pBoard->blIsLineActive(line.dwLine)) continue;
    DWORD dwError = 0;
    const char* pszCaption = "CTQuillMBoard::dwDial";
    if (line.dwKind == LINE_KIND_E1TS) {
      // An E1TS line is dialled in one of two ways: with a dial tone the number is sent as a call
      // together with the originator and CPC, and once voice is ready the number is played by the
      // tone generator. In neither state dwError stays 0 and the line is passed over silently.
      if (line.pBoard->blIsDialTone(line.dwLine)) {
        pszCaption = "CTQuillMBoard::dwE1Dial";
        dwError = line.pBoard->dwE1Dial(line.dwLine, m_wszNumber, m_wszOriginator, m_dwCpc);
      } else if (line.pBoard->blIsVoiceReady(line.dwLine)) {
        pszCaption = "CTQuillMBoard::dwE1ToneGenerator";
        dwError = line.pBoard->dwE1ToneGenerator(line.dwLine, m_wszNumber);
      }
    } else if (line.dwKind == LINE_KIND_FXS) {
      // An FXS line is dialled in tone mode only; in pulse mode it is skipped without a message.
      if (m_dwDialMode == 1) dwError = line.pBoard->dwDial(line.dwLine, m_wszNumber, TRUE);
    } else {
      dwError = line.pBoard->dwDial(line.dwLine, m_wszNumber, m_dwDialMode);
    }
    if (dwError != 0) iShowBoardError(pszCaption, line.pBoard, dwError, 0);
  }
}

void CTGroupConnectDialog::_OnRing(DWORD dwOn) {
  for (const TGroupLine& line : _Selection(KIND_BIT(LINE_KIND_FXS))) {
    // An active FXS line is neither rung nor told to stop ringing.
    if (line.pBoard->blIsLineActive(line.dwLine)) continue;
    // Plain dwRing serves for stopping a ring and for ringing without caller ID. Only ringing with
    // method 1 or 2 needs the filled parameters of dwRingEx.
    if (!dwOn || m_dwMethod == 0) {
      DWORD dwError = line.pBoard->dwRing(line.dwLine, dwOn);
      if (dwError != 0) iShowBoardError("CTQuillMBoard::dwRing", line.pBoard, dwError, 0);
      continue;
    }
    TCallerIdRingParams params;
    FillCallerIdRing(&params, line.dwLine, m_dwMethod, m_wszOriginator, m_dwNoNumberReason, m_wszUserName,
                     m_dwNoNameReason);
    DWORD dwError = line.pBoard->dwRingEx(&params);
    if (dwError != 0) iShowBoardError("CTQuillMBoard::dwRingEx", line.pBoard, dwError, 0);
  }
}

DWORD CTGroupConnectDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  const BOOL blEdit = dwControlId == IDC_NUMBER || dwControlId == IDC_ORIGINATOR || dwControlId == IDC_USER_NAME;
  if (blEdit && dwCode == EN_SETFOCUS) {
    _Reload();
    return 1;
  }
  switch (dwControlId) {
    case IDC_PULSE: _OnDialMode(0); return 1;
    case IDC_TONE: _OnDialMode(1); return 1;
    case IDC_NUMBER:
      if (dwCode == EN_CHANGE) {
        iGetItemText(IDC_NUMBER, m_wszNumber, 32);
        EnableItem(IDC_DIAL, m_wszNumber[0] != 0 ? TRUE : FALSE);
        if (!m_blShowing) _StoreNumber();
      }
      return 1;
    case IDC_ORIGINATOR:
      if (dwCode == EN_CHANGE) {
        iGetItemText(IDC_ORIGINATOR, m_wszOriginator, 32);
        _EnableCallerId();
        if (!m_blShowing) _StoreOriginator();
      }
      return 1;
    case IDC_USER_NAME:
      if (dwCode == EN_CHANGE) {
        iGetItemText(IDC_USER_NAME, m_wszUserName, 16);
        _EnableCallerId();
        if (!m_blShowing) _StoreOriginator();
      }
      return 1;
    case IDC_METHOD_NONE:
    case IDC_METHOD_SDMF:
    case IDC_METHOD_MDMF:
      m_dwMethod = dwControlId == IDC_METHOD_NONE ? 0 : dwControlId == IDC_METHOD_SDMF ? 1 : 2;
      _ShowCallerIdRadios();
      _EnableCallerId();
      _StoreOriginator();
      return 1;
    case IDC_NUMBER_UNKNOWN:
    case IDC_NUMBER_HIDDEN:
      m_dwNoNumberReason = dwControlId == IDC_NUMBER_HIDDEN ? 1 : 0;
      _ShowCallerIdRadios();
      _StoreOriginator();
      return 1;
    case IDC_NAME_UNKNOWN:
    case IDC_NAME_HIDDEN:
      m_dwNoNameReason = dwControlId == IDC_NAME_HIDDEN ? 1 : 0;
      _ShowCallerIdRadios();
      _StoreOriginator();
      return 1;
    case IDC_OFF_HOOK:
    case IDC_ON_HOOK:
      _OnHook(dwControlId == IDC_OFF_HOOK ? 1 : 0);
      CheckItem(dwControlId, 0);
      return 1;
    case IDC_RING_ON:
    case IDC_RING_OFF:
      _OnRing(dwControlId == IDC_RING_ON ? 1 : 0);
      CheckItem(dwControlId, 0);
      return 1;
    case IDC_DIAL: _OnDial(); return 1;
    case IDC_APPLY:
      _StoreDialMode();
      _StoreOriginator();
      _StoreNumber();
      _ApplyDtmfLevel();
      _StoreDtmfLevel();
      return 1;
    default: return 0;
  }
}

DWORD CTGroupConnectDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // m_pLevel is null until dwOnCreate has run, and messages can arrive before that.
  if (m_pLevel && m_pLevel->dwIsTouch(uMsg, wParam, lParam)) {
    const DWORD dwLevel = static_cast<DWORD>(m_pLevel->iGetPos());
    // A touch that leaves the position unchanged does nothing, so one drag does not send the same
    // level over and over.
    if (dwLevel != m_dwDtmfLevel) {
      m_dwDtmfLevel = dwLevel;
      _ShowLevel();
      _ApplyDtmfLevel();
      _StoreDtmfLevel();
    }
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
