// The connect dialog of one line. A 500 ms worker posts a tick to the dialog;
// the tick re-reads the line's state on the GUI thread and redoes the controls
// that depend on it (hook, ring, dial, E1 release and restart).
#include <CTConnectDialogs.h>

#include <CTQuillMBoard.h>
#include <KorvetIds.h>

#include <cwchar>

#include "CallerIdControls.h"
#include "ConnectDialogTemplates.h"

namespace {

// Runs one line's connect dialog: it collects a number and dials it, works the hook, ring, lock
// and flash, and edits the caller ID that goes with a call. dwOnCreate loads the line record
// m_pCfg into the controls and starts a worker, whose ticks come back through dwMessageHandler to
// _Refresh. Button presses and edits enter through dwOnCommand, whose handlers call the board and
// store changed settings. _UpdateControls derives what is enabled from the lock, the line kind and
// the board's live state. dwOnClose stops the worker before it saves the texts.
enum : DWORD {
  IDC_NUMBER = 1083,
  IDC_PULSE = 1092,
  IDC_TONE = 1097,
  IDC_DIAL = 1135,
  IDC_DELETE = 1134,
  IDC_W = 1138,
  IDC_TARGET_NUMBER = 1163,
  IDC_TARGET_CALLER_ID = 1170,
  IDC_DTMF_LEVEL = 11242,
  IDC_DTMF_LABEL = 11243,
  IDC_HOOK = 1140,
  IDC_RING = 1144,
  IDC_LOCK = 1149,
  IDC_POLARITY = 1151,
  IDC_BREAK = 1142,
  IDC_TIMED_BREAK = 11228,
  IDC_FLASH = 11227,
  IDC_RELEASE = 11226,
  IDC_E1_RESET = 1260,
  IDC_CAUSE_FIRST = 11273,
  IDC_CPC = 1156,
};

// Radio ids of the hang-up causes, index for index with kCauseValues. The radio group keeps its
// choice in m_dwCauseIndex and _OnHook uses that index to pick the value, so both tables must keep
// the same order: Busy is 11274 at index 1, which gives 17.
constexpr DWORD kCauseIds[] = {11273, 11274, 11275, 11277, 11279};
constexpr DWORD kCauseValues[] = {1, 17, 31, 16, 28};  // Q.850 causes
// Index for index with kKeys. The order is not that of the ids: index 9 is 1130, the "0" button,
// and index 10 is 1128, the "*" button.
constexpr DWORD kKeyIds[] = {1101, 1105, 1109, 1113, 1118, 1120, 1122, 1124, 1126, 1130, 1128, 1132, 1138};
// The literal ends in a zero, so this array has 14 elements against 13 ids; a loop over the keys
// must take its bound from kKeyIds.
constexpr WCHAR kKeys[] = u"1234567890*#W";
// The signalling value for which an originator number is held to 7 characters.
constexpr DWORD kSignallingR15 = 16;
// The signalling value for which an E1 line gets the CPC edit enabled.
constexpr DWORD kSignallingSs7 = 112;
constexpr UINT WM_CONNECT_TICK = WM_USER + 0x141;

// A mask for _blKind: the line kinds whose hook and FLASH buttons come back when the line is
// unlocked.
#define CONNECT_ANALOGUE (KIND_BIT(LINE_KIND_FXOM) | KIND_BIT(LINE_KIND_FXO))

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Набор номера", 8, 4, 300, 250},
    {SWC_STATIC, 0, "Номер для набора", 16, 22, 140, 18},
    {SWC_EDIT, IDC_NUMBER, "", 16, 40, 186, 24},
    {SWC_RADIO, IDC_PULSE, "Импульсный", 210, 22, 94, 20, SWS_GROUP},
    {SWC_RADIO, IDC_TONE, "Тональный", 210, 44, 94, 20},
    {SWC_BUTTON, 1101, "1", 16, 72, 40, 26},
    {SWC_BUTTON, 1105, "2", 60, 72, 40, 26},
    {SWC_BUTTON, 1109, "3", 104, 72, 40, 26},
    {SWC_BUTTON, 1113, "4", 16, 102, 40, 26},
    {SWC_BUTTON, 1118, "5", 60, 102, 40, 26},
    {SWC_BUTTON, 1120, "6", 104, 102, 40, 26},
    {SWC_BUTTON, 1122, "7", 16, 132, 40, 26},
    {SWC_BUTTON, 1124, "8", 60, 132, 40, 26},
    {SWC_BUTTON, 1126, "9", 104, 132, 40, 26},
    {SWC_BUTTON, 1128, "*", 16, 162, 40, 26},
    {SWC_BUTTON, 1130, "0", 60, 162, 40, 26},
    {SWC_BUTTON, 1132, "#", 104, 162, 40, 26},
    {SWC_BUTTON, IDC_W, "W", 148, 72, 40, 26},
    {SWC_BUTTON, IDC_DELETE, "Удалить", 148, 102, 70, 26},
    {SWC_RADIO, IDC_TARGET_NUMBER, "Номер для набора", 148, 134, 150, 20, SWS_GROUP},
    {SWC_RADIO, IDC_TARGET_CALLER_ID, "CallerID", 148, 156, 150, 20},
    {SWC_BUTTON, IDC_DIAL, "Набрать номер", 16, 194, 128, 26},
    {SWC_STATIC, IDC_DTMF_LABEL, "Уровень DTMF набора (dB)", 16, 224, 180, 18, SWS_DISABLED},
    {SWC_TRACKBAR, IDC_DTMF_LEVEL, "", 196, 222, 104, 24, SWS_DISABLED},
    {SWC_PUSHCHECK, IDC_HOOK, "Трубка", 316, 10, 130, 26},
    {SWC_PUSHCHECK, IDC_RING, "Звонок", 316, 40, 130, 26},
    {SWC_PUSHCHECK, IDC_LOCK, "Блокировка", 316, 70, 130, 26},
    {SWC_PUSHCHECK, IDC_POLARITY, "Опр.Переполюсовки", 316, 100, 130, 26},
    {SWC_PUSHCHECK, IDC_BREAK, "Разрыв линии", 316, 130, 130, 26},
    {SWC_BUTTON, IDC_TIMED_BREAK, "Разрыв 2.5 сек", 316, 160, 130, 26},
    {SWC_BUTTON, IDC_FLASH, "FLASH", 316, 190, 130, 26},
    {SWC_BUTTON, IDC_RELEASE, "Отбой по E1", 316, 220, 130, 26},
    {SWC_PUSHCHECK, IDC_E1_RESET, "E1 reset", 316, 250, 130, 26, SWS_DISABLED},
    {SWC_GROUPBOX, 0, "Причина отбоя в E1", 454, 4, 150, 150},
    {SWC_RADIO, 11273, "Unallocated", 462, 22, 136, 20, SWS_GROUP},
    {SWC_RADIO, 11274, "Busy", 462, 46, 136, 20},
    {SWC_RADIO, 11275, "Normal", 462, 70, 136, 20},
    {SWC_RADIO, 11277, "Call clear", 462, 94, 136, 20},
    {SWC_RADIO, 11279, "Invalid number", 462, 118, 136, 20},
    {SWC_GROUPBOX, 0, "Номер оригинатора (CallerID)", 8, 284, 300, 60},
    {SWC_STATIC, 0, "Номер", 16, 302, 60, 18},
    {SWC_EDIT, IDC_ORIGINATOR, "", 16, 318, 180, 22},
    {SWC_STATIC, 0, "CPC", 206, 302, 60, 18},
    {SWC_EDIT, IDC_CPC, "", 206, 318, 90, 22, SWS_NUMBER},
    {SWC_GROUPBOX, 0, "Настройки генератора CallerID (FXS)", 316, 284, 288, 170},
    {SWC_STATIC, 0, "Метод передачи данных", 324, 302, 180, 18},
    {SWC_RADIO, IDC_METHOD_NONE, "Нет", 324, 320, 60, 20, SWS_GROUP},
    {SWC_RADIO, IDC_METHOD_SDMF, "SMDF", 388, 320, 70, 20},
    {SWC_RADIO, IDC_METHOD_MDMF, "MDMF", 462, 320, 70, 20},
    {SWC_STATIC, 0, "Причина отсутствия номера", 324, 344, 180, 18},
    {SWC_RADIO, IDC_NUMBER_UNKNOWN, "Неизвестен", 324, 362, 100, 20, SWS_GROUP},
    {SWC_RADIO, IDC_NUMBER_HIDDEN, "Скрыт", 428, 362, 100, 20},
    {SWC_STATIC, 0, "Причина отсутствия имени", 324, 386, 180, 18},
    {SWC_RADIO, IDC_NAME_UNKNOWN, "Неизвестен", 324, 404, 100, 20, SWS_GROUP},
    {SWC_RADIO, IDC_NAME_HIDDEN, "Скрыт", 428, 404, 100, 20},
    {SWC_STATIC, 0, "UserName", 324, 428, 70, 18},
    {SWC_EDIT, IDC_USER_NAME, "", 396, 426, 200, 22},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 504, 462, 100, 26},
};

// The number of the digits at the start of an edit's text, or 0.
DWORD dwTextNumber(const WCHAR* pwszText) {
  DWORD dwValue = 0;
  // Reading stops at the first character that is not a digit: "10a" gives 10, while "a10" and an
  // empty text give 0.
  for (const WCHAR* p = pwszText; *p >= u'0' && *p <= u'9'; ++p) {
    dwValue = dwValue * 10 + static_cast<DWORD>(*p - u'0');
    // Keeps a long digit string from overflowing. The value before a step is at most 1048575, so
    // the largest result is 10485759, and the remaining digits are ignored.
    if (dwValue > 0xFFFFFu) break;
  }
  return dwValue;
}

// Counts the characters before the terminating zero, which must exist; the callers clear their
// buffers before they fill them.
size_t Length(const WCHAR* pwszText) {
  size_t n = 0;
  while (pwszText[n] != 0) ++n;
  return n;
}

}  // namespace

const SWDialogTemplate g_ConnectTemplate{IDD_CONNECT, "Установка соединения. Линия", 612, 496, kControls};

CTConnectDialog::CTConnectDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_CONNECT, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40026;
}

// The worker holds a plain pointer to this dialog, so it has to end before the object does, even
// if dwOnClose did not run.
CTConnectDialog::~CTConnectDialog() { m_Refresh.Stop(); }

// The new dialog's ownership moves into CreateModelessDialog; the returned pointer does not own
// it.
SWDialog* CTConnectDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTConnectDialog>(pParent, dwGlobalLine, pDriver));
}

DWORD CTConnectDialog::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  m_dwSignalling = m_pBoard->GetProperties().dwE1Signalling;
  m_dwKeypadTarget = m_pCfg->dwKeypadTarget != 0 ? 1 : 0;
  _DisableByKind();
  _Store(&TLineCfg::dwToneDial);
  _SetKeypadTarget(m_dwKeypadTarget);
  SetItemTextW(IDC_NUMBER, m_pCfg->wszDialNumber);
  SetItemTextW(IDC_ORIGINATOR, m_pCfg->wszOriginator);
  SetItemTextW(IDC_USER_NAME, m_pCfg->wszUserName);
  _ShowCallerIdRadios();
  _EnableCallerId();
  SetItemText(IDC_CPC, "%u", m_pCfg->dwCpc);
  _ShowState();
  m_pDtmfLevel = _Add<SWTrackBar>(this, IDC_DTMF_LEVEL, 0, 15, &m_pCfg->dwDtmfDialLevel, IDC_DTMF_LABEL);
  m_pDtmfLevel->wSetText("Уровень DTMF набора (%d dB)", 3 * static_cast<int>(m_pCfg->dwDtmfDialLevel) - 45);
  m_dwCauseIndex = 0;
  m_pCauses = _Add<SWRadioButtonGroup>(this, &m_dwCauseIndex, kCauseIds[0], kCauseIds[1], kCauseIds[2], kCauseIds[3],
                                        kCauseIds[4], 0u);
  _UpdateControls();
  m_dwActive = m_pBoard->blIsLineActive(m_dwLine);
  m_dwDialling = 0;
  m_Refresh.SetPeriod(500);
  m_Refresh.SetContext(this);
  m_Refresh.SetCallback(_dwTick);
  m_Refresh.dwStart();
  _UpdateControls();
  // The keypad follows the focused edit: the dialog opens with the focus in the one it writes.
  SetItemFocus(m_dwKeypadTarget ? IDC_NUMBER : IDC_ORIGINATOR);
  return 0;
}

// Applies the restrictions that follow from the line kind alone and forces settings whose
// alternative is greyed out. It runs once, at creation; _UpdateControls later adjusts many of the
// same controls by live state, so a change to one usually needs a look at the other.
void CTConnectDialog::_DisableByKind() {
  switch (m_dwKind) {
    case LINE_KIND_FXOM:
    case LINE_KIND_FXO:
      EnableItems(FALSE, IDC_RING, IDC_TARGET_CALLER_ID, kCauseIds[0], kCauseIds[1], kCauseIds[2], kCauseIds[3],
                  kCauseIds[4], IDC_METHOD_NONE, IDC_METHOD_SDMF, IDC_METHOD_MDMF, IDC_NUMBER_UNKNOWN,
                  IDC_NUMBER_HIDDEN, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, 0u);
      // The CallerID target radio is disabled for these kinds, so a stored target of 0 must not
      // survive.
      m_dwKeypadTarget = 1;
      break;
    case LINE_KIND_E1TS:
      EnableItems(FALSE, IDC_RING, IDC_W, IDC_PULSE, IDC_METHOD_NONE, IDC_METHOD_SDMF, IDC_METHOD_MDMF,
                  IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, IDC_BREAK,
                  IDC_TIMED_BREAK, IDC_FLASH, 0u);
      EnableItems(TRUE, kCauseIds[0], kCauseIds[1], kCauseIds[2], kCauseIds[3], kCauseIds[4], IDC_ORIGINATOR,
                  IDC_TARGET_CALLER_ID, 0u);
      // The pulse radio is disabled on E1, so tone is the one mode left; dwOnCreate stores it
      // right after this method.
      m_pCfg->dwToneDial = 1;
      EnableItem(IDC_CPC, m_dwSignalling == kSignallingSs7 ? TRUE : FALSE);
      break;
    case LINE_KIND_FXS:
      m_dwKeypadTarget = 1;
      m_pCfg->dwToneDial = 1;
      EnableItems(FALSE, IDC_HOOK, IDC_RING, IDC_DIAL, IDC_PULSE, IDC_DELETE, IDC_W, kCauseIds[0], kCauseIds[1],
                  kCauseIds[2], kCauseIds[3], kCauseIds[4], IDC_BREAK, IDC_TIMED_BREAK, IDC_FLASH, 0u);
      _EnableKeypad(FALSE);
      break;
    case LINE_KIND_ACCU:
      m_dwKeypadTarget = 1;
      EnableItems(FALSE, IDC_METHOD_NONE, IDC_METHOD_SDMF, IDC_METHOD_MDMF, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN,
                  IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, IDC_HOOK, IDC_RING, IDC_DIAL, IDC_PULSE,
                  IDC_TARGET_CALLER_ID, kCauseIds[0], kCauseIds[1], kCauseIds[2], kCauseIds[3], kCauseIds[4], 0u);
      _EnableKeypad(FALSE);
      break;
    default:
      EnableItems(FALSE, kCauseIds[0], kCauseIds[1], kCauseIds[2], kCauseIds[3], kCauseIds[4], 0u);
      break;
  }
}

// The digit keys, "Удалить" and "W" of the kinds that dial from the keypad.
void CTConnectDialog::_EnableKeypad(BOOL blEnable) {
  // Overrides the caller for these kinds, which lets _UpdateControls ask for the keypad on every
  // unlocked line without checking the kind itself.
  if (_blKind(KIND_BIT(LINE_KIND_FXS) | KIND_BIT(LINE_KIND_ACCU))) blEnable = FALSE;
  // "W" stays disabled on E1 even when the digits are enabled.
  for (DWORD dwId : kKeyIds) EnableItem(dwId, blEnable && !(dwId == IDC_W && m_dwKind == LINE_KIND_E1TS));
  EnableItem(IDC_DELETE, blEnable);
}

// Hook and ring come from the board, while lock and dial mode come from the record.
void CTConnectDialog::_ShowState() {
  CheckItem(IDC_HOOK, m_pBoard->blIsLineActive(m_dwLine) ? 1u : 0u);
  CheckItem(IDC_RING, m_pBoard->blIsIncomingCall(m_dwLine) ? 1u : 0u);
  CheckItem(IDC_LOCK, m_pCfg->dwLock != 0 ? 1u : 0u);
  CheckItem(IDC_TONE, m_pCfg->dwToneDial != 0 ? 1u : 0u);
  CheckItem(IDC_PULSE, m_pCfg->dwToneDial != 0 ? 0u : 1u);
}

// A target of 1 sends keypad input to the number edit and 0 sends it to the originator edit. Both
// radios are written so that they stay opposite.
void CTConnectDialog::_SetKeypadTarget(DWORD dwTarget) {
  m_dwKeypadTarget = dwTarget;
  CheckItem(IDC_TARGET_NUMBER, dwTarget);
  CheckItem(IDC_TARGET_CALLER_ID, dwTarget ? 0u : 1u);
}

// Recomputes the enabled controls from scratch on every call, so it can be repeated freely by
// ticks and handlers. Check marks for hook and ring are changed only when the line's active state
// flips.
void CTConnectDialog::_UpdateControls() {
  const DWORD dwActive = m_pBoard->blIsLineActive(m_dwLine) ? 1 : 0;
  m_dwActive = dwActive;
  // Compared with the state saved at the end of the previous call. Without this test, each tick on
  // an E1 line would rewrite the hook button.
  const BOOL blChanged = dwActive != m_dwPreviousActive;
  if (m_pCfg->dwLock != 0) {
    // A locked line loses these controls and the keypad; the others keep the state they had, apart
    // from the DTMF level below.
    EnableItems(FALSE, IDC_HOOK, IDC_DIAL, IDC_RING, IDC_NUMBER, IDC_FLASH, IDC_BREAK, 0u);
    _EnableKeypad(FALSE);
  } else {
    // An unlocked line gets back the number edit and the keypad of its kind.
    EnableItem(IDC_NUMBER, TRUE);
    _EnableKeypad(TRUE);
    if (_blKind(CONNECT_ANALOGUE)) {
      EnableItems(TRUE, IDC_HOOK, IDC_FLASH, 0u);
    } else {
      EnableItems(FALSE, IDC_FLASH, IDC_TIMED_BREAK, 0u);
    }
    if (m_dwKind == LINE_KIND_FXOM) {
      EnableItems(TRUE, IDC_POLARITY, IDC_BREAK, 0u);
      CheckItem(IDC_POLARITY, m_pCfg->dwPolarityDetection != 0 ? 1u : 0u);
    } else {
      EnableItems(FALSE, IDC_POLARITY, IDC_BREAK, 0u);
    }
    if (m_dwKind == LINE_KIND_E1TS) {
      EnableItem(IDC_CPC, m_dwSignalling == kSignallingSs7 ? TRUE : FALSE);
      EnableItems(TRUE, IDC_HOOK, IDC_ORIGINATOR, 0u);
      // Restart is offered once a call has got as far as voice, ring-back or busy.
      if (m_pBoard->blIsVoiceReady(m_dwLine) || m_pBoard->blIsBackRing(m_dwLine) || m_pBoard->blIsBusy(m_dwLine)) {
        EnableItem(IDC_E1_RESET, TRUE);
      }
      if (!dwActive) {
        // Release on an inactive line serves to refuse an incoming call: the button calls
        // _OnHook(0), which passes the chosen cause.
        if (m_pBoard->blIsIncomingCall(m_dwLine)) {
          EnableItems(TRUE, IDC_RELEASE, IDC_E1_RESET, 0u);
        } else {
          EnableItem(IDC_RELEASE, FALSE);
        }
      }
    } else {
      EnableItem(IDC_E1_RESET, FALSE);
      if (m_dwKind != LINE_KIND_FXS) {
        EnableItems(FALSE, IDC_RELEASE, IDC_METHOD_SDMF, IDC_METHOD_MDMF, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN,
                    IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, IDC_ORIGINATOR, 0u);
      }
    }
    if (!dwActive) {
      // An E1 line dials from the idle state, whereas the other kinds must be active before the
      // dial button is enabled.
      if (m_dwKind == LINE_KIND_E1TS) {
        EnableItems(TRUE, IDC_ORIGINATOR, IDC_DIAL, 0u);
      } else {
        EnableItem(IDC_DIAL, FALSE);
      }
      if (m_dwKind == LINE_KIND_FXS) {
        EnableItem(IDC_RING, TRUE);
        if (blChanged) CheckItem(IDC_RING, 0);
      }
      if (blChanged) CheckItem(IDC_HOOK, 0);
    } else {
      // On an active line the hook button does the hanging up, so the separate release button is
      // not needed.
      EnableItems(FALSE, IDC_RING, IDC_RELEASE, 0u);
      if (blChanged) CheckItem(IDC_HOOK, 1);
      // Dialling stays blocked while a number is still going out; _Refresh clears m_dwDialling
      // when the board reports the end.
      EnableItem(IDC_DIAL, m_dwDialling == 0 ? TRUE : FALSE);
    }
  }
  // The level matters for tone dialling only. E1 is left out here because _EnableCallerId enables
  // its slider.
  if (_blKind(CONNECT_ANALOGUE | KIND_BIT(LINE_KIND_FXS))) {
    EnableItems(m_pCfg->dwToneDial != 0 ? TRUE : FALSE, IDC_DTMF_LEVEL, IDC_DTMF_LABEL, 0u);
  }
  // Saved last, since blChanged above needs the old value.
  m_dwPreviousActive = dwActive;
}

void CTConnectDialog::_ShowCallerIdRadios() {
  ShowCallerIdRadios(this, m_pCfg->dwCallerIdMethod, m_pCfg->dwNoNumberReason, m_pCfg->dwNoNameReason);
}

// Enables the fields that the chosen method can carry: method 0 none, method 1 the number, method
// 2 the number and the name. The reason radios open only while their text is empty, because a
// reason stands in for a missing number or name. An E1 line then overrides this at the end.
void CTConnectDialog::_EnableCallerId() {
  const BOOL blNoNumber = m_pCfg->wszOriginator[0] == 0;
  const BOOL blNoName = m_pCfg->wszUserName[0] == 0;
  switch (m_pCfg->dwCallerIdMethod) {
    case 0:
      if (m_dwKind == LINE_KIND_E1TS) {
        EnableItem(IDC_ORIGINATOR, TRUE);
        EnableItems(FALSE, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, 0u);
      } else {
        EnableItems(FALSE, IDC_ORIGINATOR, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN,
                    IDC_USER_NAME, 0u);
      }
      break;
    case 1:
      EnableItem(IDC_ORIGINATOR, TRUE);
      EnableItems(FALSE, IDC_USER_NAME, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, 0u);
      EnableItems(blNoNumber, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, 0u);
      break;
    default:
      // Any stored value other than 0 or 1 is turned into 2, so later comparisons with 2 hold.
      m_pCfg->dwCallerIdMethod = 2;
      EnableItems(TRUE, IDC_ORIGINATOR, IDC_USER_NAME, 0u);
      EnableItems(blNoNumber, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN, 0u);
      EnableItems(blNoName, IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, 0u);
      break;
  }
  // E1 has the originator number but none of the method, reason or name fields, whatever method
  // the record holds, so this block must come after the switch.
  if (m_dwKind == LINE_KIND_E1TS) {
    m_pCfg->dwToneDial = 1;
    EnableItem(IDC_ORIGINATOR, TRUE);
    EnableItems(FALSE, IDC_METHOD_NONE, IDC_METHOD_SDMF, IDC_METHOD_MDMF, IDC_NUMBER_UNKNOWN, IDC_NUMBER_HIDDEN,
                IDC_NAME_UNKNOWN, IDC_NAME_HIDDEN, IDC_USER_NAME, 0u);
    EnableItems(TRUE, IDC_DTMF_LEVEL, IDC_DTMF_LABEL, 0u);
  }
}

// Runs on the worker, so it only posts a message; the board is queried and the controls are
// changed when the dialog handles it.
DWORD CTConnectDialog::_dwTick(void* pContext) {
  static_cast<CTConnectDialog*>(pContext)->PostMessage(WM_CONNECT_TICK, 0, 0);
  return 0;
}

// E1 lines are updated on every tick because their call progress changes without the active flag
// moving. Other kinds are updated when that flag flips, when dialling ends or while a call is
// coming in.
void CTConnectDialog::_Refresh() {
  if (m_dwKind == LINE_KIND_E1TS) _UpdateControls();
  // _UpdateControls has just refreshed m_dwActive for E1, so this normally fires for the other
  // kinds only.
  if ((m_pBoard->blIsLineActive(m_dwLine) ? 1u : 0u) != m_dwActive) _UpdateControls();
  if (m_dwDialling != 0 && m_pBoard->blIsDialDone(m_dwLine)) {
    // Has to be cleared before the update, which reads it to decide whether the dial button
    // returns.
    m_dwDialling = 0;
    _UpdateControls();
  }
  if (m_pBoard->blIsIncomingCall(m_dwLine)) _UpdateControls();
}

DWORD CTConnectDialog::_dwOriginatorLimit() const { return m_dwSignalling == kSignallingR15 ? 7 : 127; }

// Appends one key to the edit that is the current target. A key pressed at the length limit is
// dropped.
void CTConnectDialog::_OnKey(WCHAR wcKey) {
  const DWORD dwId = m_dwKeypadTarget ? IDC_NUMBER : IDC_ORIGINATOR;
  const size_t nLimit = m_dwKeypadTarget ? 127 : _dwOriginatorLimit();
  WCHAR wszText[130] = {};
  iGetItemText(dwId, wszText, 128);
  size_t n = Length(wszText);
  // With a limit of 127 the last accepted key has n = 126: it goes to index 126 and the zero to
  // index 127, inside the buffer of 130.
  if (n >= nLimit) return;
  wszText[n] = wcKey;
  wszText[n + 1] = 0;
  SetItemTextW(dwId, wszText);
}

void CTConnectDialog::_OnDelete() {
  const DWORD dwId = m_dwKeypadTarget ? IDC_NUMBER : IDC_ORIGINATOR;
  WCHAR wszText[130] = {};
  iGetItemText(dwId, wszText, 128);
  size_t n = Length(wszText);
  // On an empty text n - 1 would wrap round and index far outside the buffer.
  if (n == 0) return;
  wszText[n - 1] = 0;
  SetItemTextW(dwId, wszText);
}

// Cuts the originator number to what the line can send and saves it as it is typed. Other kinds
// return early, and their text reaches the record through _ReadTexts.
void CTConnectDialog::_OnOriginatorChanged() {
  WCHAR wszText[130] = {};
  iGetItemText(IDC_ORIGINATOR, wszText, 128);
  size_t nLimit = 0;
  if (m_dwKind == LINE_KIND_FXS) {
    // Method 1 allows 20 characters and method 2 allows 10, so a 12-digit number is kept under the
    // first and loses its last two digits under the second.
    nLimit = m_pCfg->dwCallerIdMethod == 1 ? 20 : m_pCfg->dwCallerIdMethod == 2 ? 10 : 0;
  } else if (m_dwKind == LINE_KIND_E1TS && m_dwSignalling == kSignallingR15) {
    nLimit = 7;
  } else {
    return;
  }
  if (Length(wszText) > nLimit) {
    wszText[nLimit] = 0;
    SetItemTextW(IDC_ORIGINATOR, wszText);
  }
  std::copy(wszText, wszText + 128, m_pCfg->wszOriginator);
  m_pCfg->wszOriginator[127] = 0;
  _Store(&TLineCfg::wszOriginator);
  // The text may have become empty or stopped being so, which decides whether the reason radios
  // are enabled.
  if (m_dwKind == LINE_KIND_FXS) _EnableCallerId();
}

void CTConnectDialog::_OnCpcChanged() {
  WCHAR wszText[16] = {};
  iGetItemText(IDC_CPC, wszText, 16);
  // The longest valid entry has three characters and stays below 255: "254" is kept, while "255"
  // and "0100" are replaced by "10". An empty edit is left alone so that the user can clear it and
  // type anew.
  if (wszText[0] != 0 && (Length(wszText) > 3 || dwTextNumber(wszText) >= 255)) SetItemText(IDC_CPC, "10");
}

// Acts on FXS lines alone, the kind for which the name edit is usable.
void CTConnectDialog::_OnUserNameChanged() {
  if (m_dwKind != LINE_KIND_FXS) return;
  WCHAR wszText[64] = {};
  iGetItemText(IDC_USER_NAME, wszText, 64);
  if (Length(wszText) > 15) {
    wszText[15] = 0;
    SetItemTextW(IDC_USER_NAME, wszText);
  }
  // Sixteen elements cover the longest name, 15 characters, and its terminating zero.
  std::copy(wszText, wszText + 16, m_pCfg->wszUserName);
  m_pCfg->wszUserName[15] = 0;
  _Store(&TLineCfg::wszUserName);
  _EnableCallerId();
}

void CTConnectDialog::_OnDialMode(DWORD dwTone) {
  // The two radios are kept exclusive by hand: choosing one clears the other.
  CheckItem(dwTone ? IDC_PULSE : IDC_TONE, 0);
  m_pCfg->dwToneDial = dwTone;
  _Store(&TLineCfg::dwToneDial);
  EnableItems(dwTone ? TRUE : FALSE, IDC_DTMF_LEVEL, IDC_DTMF_LABEL, 0u);
}

// A state of 1 takes the line off hook and 0 hangs up. E1 lines also pass the selected cause,
// while the others use the plain call.
void CTConnectDialog::_OnHook(DWORD dwState) {
  if (m_dwKind == LINE_KIND_E1TS) {
    // The remainder keeps the index inside the five-entry table; index 3, "Call clear", gives 16.
    DWORD dwError = m_pBoard->dwSetHookEx(m_dwLine, dwState, kCauseValues[m_dwCauseIndex % 5]);
    if (dwError != 0) iShowBoardError("CTQuillMBoard::dwSetHookEx", dwError, 0);
    return;
  }
  DWORD dwError = m_pBoard->dwSetHook(m_dwLine, dwState);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwSetHook", dwError, 0);
}

// The button's new check state decides: released stops the ringing, pressed starts it. With method
// 0 there is no caller ID to send and the plain ring call is enough.
void CTConnectDialog::_OnRing() {
  if (!dwIsItemChecked(IDC_RING)) {
    DWORD dwError = m_pBoard->dwRing(m_dwLine, 0);
    if (dwError != 0) iShowBoardError("CTQuillMBoard::dwRing", dwError, 0);
    return;
  }
  if (m_pCfg->dwCallerIdMethod == 0) {
    DWORD dwError = m_pBoard->dwRing(m_dwLine, 1);
    if (dwError != 0) iShowBoardError("CTQuillMBoard::dwRing", dwError, 0);
    return;
  }
  TCallerIdRingParams params;
  // Passes the reasons along with both texts, for the case where a text is empty.
  FillCallerIdRing(&params, m_dwLine, m_pCfg->dwCallerIdMethod, m_pCfg->wszOriginator, m_pCfg->dwNoNumberReason,
                   m_pCfg->wszUserName, m_pCfg->dwNoNameReason);
  DWORD dwError = m_pBoard->dwRingEx(&params);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwRingEx", dwError, 0);
}

void CTConnectDialog::_OnLock() {
  DWORD dwState = dwIsItemChecked(IDC_LOCK);
  DWORD dwError = m_pBoard->dwLock(m_dwLine, dwState);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwLock", dwError, 0);
    return;
  }
  // The record changes only after the board has accepted the new state, and before
  // _UpdateControls, which reads it.
  m_pCfg->dwLock = dwState;
  _Store(&TLineCfg::dwLock);
  _UpdateControls();
}

// Moves the number, originator and CPC edits into the record and stores them. _OnDial needs this
// first because it dials from the record, not from the edits.
void CTConnectDialog::_ReadTexts() {
  WCHAR wszText[130] = {};
  iGetItemText(IDC_NUMBER, wszText, 128);
  if (blTrimDialText(wszText)) SetItemTextW(IDC_NUMBER, wszText);
  std::copy(wszText, wszText + 128, m_pCfg->wszDialNumber);
  iGetItemText(IDC_ORIGINATOR, wszText, 128);
  if (blTrimDialText(wszText)) SetItemTextW(IDC_ORIGINATOR, wszText);
  // Read again from the edit, which by now holds the trimmed text.
  iGetItemText(IDC_ORIGINATOR, m_pCfg->wszOriginator, 128);
  iGetItemText(IDC_CPC, wszText, 16);
  // An empty CPC edit is stored as 0.
  m_pCfg->dwCpc = dwTextNumber(wszText);
  m_pCfg->wszDialNumber[127] = 0;
  m_pCfg->wszOriginator[127] = 0;
  _Store(&TLineCfg::wszDialNumber, &TLineCfg::wszOriginator, &TLineCfg::dwCpc);
}

void CTConnectDialog::_OnDial() {
  _ReadTexts();
  if (m_dwKind == LINE_KIND_E1TS) {
    // When the voice path is up and there is no dial tone, a call already exists, so the digits go
    // to the tone generator instead of starting a new call.
    if (!m_pBoard->blIsDialTone(m_dwLine) && m_pBoard->blIsVoiceReady(m_dwLine)) {
      DWORD dwError = m_pBoard->dwE1ToneGenerator(m_dwLine, m_pCfg->wszDialNumber);
      if (dwError != 0) iShowBoardError("CTQuillMBoard::dwE1ToneGenerator", dwError, 0);
      return;
    }
    DWORD dwError = m_pBoard->dwE1Dial(m_dwLine, m_pCfg->wszDialNumber, m_pCfg->wszOriginator, m_pCfg->dwCpc);
    if (dwError != 0) iShowBoardError("CTQuillMBoard::dwE1Dial", dwError, 0);
    return;
  }
  DWORD dwError = m_pBoard->dwDial(m_dwLine, m_pCfg->wszDialNumber, m_pCfg->wszOriginator, m_pCfg->dwToneDial);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwDial", dwError, 0);
    return;
  }
  // Set only after a successful dwDial. The button stays off until a tick finds the dialling done,
  // so a second number cannot be started over the first.
  m_dwDialling = 1;
  EnableItem(IDC_DIAL, FALSE);
}

void CTConnectDialog::_OnPolarity() {
  if (dwIsItemChecked(IDC_POLARITY)) {
    // The record is updated only if this call succeeds; the call with 2 follows in either case.
    DWORD dwError = m_pBoard->dwSetPolarityReversal(m_dwLine, 1);
    if (dwError != 0) {
      iShowBoardError("CTQuillMBoard::dwSetPolarityReversal", dwError, 0);
    } else {
      m_pCfg->dwPolarityDetection = 1;
      _Store(&TLineCfg::dwPolarityDetection);
    }
    dwError = m_pBoard->dwSetPolarityReversal(m_dwLine, 2);
    if (dwError != 0) iShowBoardError("CTQuillMBoard::dwSetPolarityReversal", dwError, 0);
    return;
  }
  DWORD dwError = m_pBoard->dwSetPolarityReversal(m_dwLine, 0);
  if (dwError != 0) {
    iShowBoardError("CTQuillMBoard::dwSetPolarityReversal", dwError, 0);
    return;
  }
  m_pCfg->dwPolarityDetection = 0;
  _Store(&TLineCfg::dwPolarityDetection);
}

void CTConnectDialog::_OnConnectMode(DWORD dwMode) {
  DWORD dwError = m_pBoard->dwSetConnectMode(m_dwLine, dwMode);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwSetConnectMode", dwError, 0);
}

void CTConnectDialog::_OnFlash() {
  DWORD dwError = m_pBoard->dwFlash(m_dwLine, 4);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwFlash", dwError, 0);
}

void CTConnectDialog::_OnE1Restart() {
  // Clearing the button does nothing; a restart is requested only by pressing it.
  if (!dwIsItemChecked(IDC_E1_RESET)) return;
  DWORD dwError = m_pBoard->dwE1Restart(m_dwLine);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwE1Restart", dwError, 0);
  // Pops the button out again after success or failure, so it works as a one-shot command.
  CheckItem(IDC_E1_RESET, 0);
}

void CTConnectDialog::_OnCallerIdMethod(DWORD dwMethod) {
  m_pCfg->dwCallerIdMethod = dwMethod;
  _Store(&TLineCfg::dwCallerIdMethod);
  _ShowCallerIdRadios();
  _EnableCallerId();
}

void CTConnectDialog::_OnReason(DWORD* pdwReason, DWORD dwValue) {
  *pdwReason = dwValue;
  // The pointer does not tell which of the two reasons was changed, so both are stored.
  _Store(&TLineCfg::dwNoNumberReason, &TLineCfg::dwNoNameReason);
  _ShowCallerIdRadios();
}

void CTConnectDialog::_OnDtmfLevel() {
  m_pDtmfLevel->wSetText("Уровень DTMF набора (%d dB)", 3 * static_cast<int>(m_pCfg->dwDtmfDialLevel) - 45);
  _Store(&TLineCfg::dwDtmfDialLevel);
  DWORD dwError = m_pBoard->dwSetDTMFDialLevel(m_dwLine, m_pCfg->dwDtmfDialLevel);
  if (dwError != 0) iShowBoardError("CTQuillMBoard::dwSetDTMFDialLevel", dwError, 0);
}

DWORD CTConnectDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  for (size_t i = 0; i < std::size(kKeyIds); ++i) {
    if (dwControlId == kKeyIds[i]) {
      _OnKey(kKeys[i]);
      return 1;
    }
  }
  switch (dwControlId) {
    case IDC_DELETE: _OnDelete(); return 1;
    case IDC_TARGET_NUMBER: _SetKeypadTarget(1); return 1;
    case IDC_TARGET_CALLER_ID: _SetKeypadTarget(0); return 1;
    case IDC_NUMBER:
      if (dwCode == EN_SETFOCUS) _SetKeypadTarget(1);
      return 1;
    case IDC_ORIGINATOR:
      if (dwCode == EN_SETFOCUS) _SetKeypadTarget(0);
      if (dwCode == EN_CHANGE) _OnOriginatorChanged();
      return 1;
    case IDC_CPC:
      if (dwCode == EN_CHANGE) _OnCpcChanged();
      return 1;
    case IDC_USER_NAME:
      if (dwCode == EN_CHANGE) _OnUserNameChanged();
      return 1;
    case IDC_PULSE: _OnDialMode(0); return 1;
    case IDC_TONE: _OnDialMode(1); return 1;
    case IDC_HOOK: _OnHook(dwIsItemChecked(IDC_HOOK)); return 1;
    case IDC_RELEASE: _OnHook(0); return 1;
    case IDC_RING: _OnRing(); return 1;
    case IDC_LOCK: _OnLock(); return 1;
    case IDC_DIAL: _OnDial(); return 1;
    case IDC_POLARITY: _OnPolarity(); return 1;
    case IDC_BREAK: _OnConnectMode(dwIsItemChecked(IDC_BREAK) ? 1 : 0); return 1;
    case IDC_TIMED_BREAK: _OnConnectMode(2); return 1;
    case IDC_FLASH: _OnFlash(); return 1;
    case IDC_E1_RESET: _OnE1Restart(); return 1;
    case IDC_METHOD_NONE: _OnCallerIdMethod(0); return 1;
    case IDC_METHOD_SDMF: _OnCallerIdMethod(1); return 1;
    case IDC_METHOD_MDMF: _OnCallerIdMethod(2); return 1;
    case IDC_NUMBER_UNKNOWN: _OnReason(&m_pCfg->dwNoNumberReason, 0); return 1;
    case IDC_NUMBER_HIDDEN: _OnReason(&m_pCfg->dwNoNumberReason, 1); return 1;
    case IDC_NAME_UNKNOWN: _OnReason(&m_pCfg->dwNoNameReason, 0); return 1;
    case IDC_NAME_HIDDEN: _OnReason(&m_pCfg->dwNoNameReason, 1); return 1;
    default: return 0;
  }
}

DWORD CTConnectDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CONNECT_TICK) {
    // A tick posted before the worker stopped can still be waiting in the queue; it is dropped
    // here so that it does not touch a closing dialog.
    if (m_pBoard && m_Refresh.blIsRunning()) _Refresh();
    return 0;
  }
  // Messages can arrive before dwOnCreate has made the slider, hence the null test.
  if (m_pDtmfLevel && m_pDtmfLevel->dwIsTouch(uMsg, wParam, lParam)) {
    _OnDtmfLevel();
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}

// The worker stops first so that no new ticks are posted. Settings are saved before the base class
// closes, while the edits can still be read.
DWORD CTConnectDialog::dwOnClose() {
  m_Refresh.Stop();
  if (m_pBoard) {
    // A line break switched on here would otherwise outlast the dialog.
    if (dwIsItemChecked(IDC_BREAK)) _OnConnectMode(0);
    m_pCfg->dwKeypadTarget = m_dwKeypadTarget;
    _Store(&TLineCfg::dwKeypadTarget);
    _ReadTexts();
  }
  return CTLineSetupDialog::dwOnClose();
}
