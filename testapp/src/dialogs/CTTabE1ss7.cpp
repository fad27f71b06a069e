// The SS7 page of an E1 line.
#include <CTTabE1ss7.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>
#include <CTE1Records.h>
#include <CTQuillMBoard.h>

#include <quill/enums.h>

#include <iterator>

#include "BoardManagerTemplates.h"

namespace {

// Shows the SS7 parameters and the monitoring mode of one E1 line and sends the user's changes to
// the board. kEdits ties each edit to its field in the line's record and to its largest value, so
// _ShowRecord and _OnEdit need no code for single fields. After dwOnCreate has filled the page and
// set m_blShown, dwOnCommand passes text changes to _OnEdit and clicks to _OnMonitorMode. An edit
// goes into the record and is then sent, while a monitoring mode is stored only after the board
// has accepted it.
struct TSs7Edit {
  DWORD dwId;
  DWORD TE1LineCfg::*pField;
  DWORD dwMax;
};

// The limits are inclusive; 16383 is the largest 14-bit number and 65535 the largest 16-bit one.
// An edit without a row here is neither filled from the record nor stored in it.
constexpr TSs7Edit kEdits[] = {
    {IDC_SS7_OPC, &TE1LineCfg::dwOpc, 16383},
    {IDC_SS7_DPC, &TE1LineCfg::dwDpc, 16383},
    {IDC_SS7_NI, &TE1LineCfg::dwNi, 3},
    {IDC_SS7_SLC, &TE1LineCfg::dwSlc, 15},
    {IDC_SS7_HIGH_CIC, &TE1LineCfg::dwHighCic, 127},
    {IDC_SS7_KIND_PRIOR, &TE1LineCfg::dwKindPrior, 1},
    {IDC_SS7_CPC, &TE1LineCfg::dwSs7Cpc, 254},
    {IDC_SS7_TMR, &TE1LineCfg::dwTmr, 255},
    {IDC_SS7_FORWARD_IND, &TE1LineCfg::dwForwardInd, 65535},
    {IDC_SS7_BACKWARD_IND, &TE1LineCfg::dwBackwardInd, 65535},
    {IDC_SS7_NUM_PLAN, &TE1LineCfg::dwNumPlan, 3},
    {IDC_SS7_INN, &TE1LineCfg::dwInn, 1},
    {IDC_SS7_APRI, &TE1LineCfg::dwApri, 3},
    {IDC_SS7_SCREENING, &TE1LineCfg::dwSs7Screening, 3},
};

// The position in this array is the monitoring mode: 0 none, 1 Q.921, 2 Q.931, 3 all. Both
// _ShowRecord and _OnMonitorMode depend on this order.
constexpr DWORD kMonitorButtons[] = {IDC_MONITOR_NONE, IDC_MONITOR_Q921, IDC_MONITOR_Q931, IDC_MONITOR_ALL};

// One use gives two controls at the same height, the label at x 10 and its edit at x 190.
#define SS7_ROW(y, label, id) {SWC_STATIC, 0, label, 10, y, 180, 22}, {SWC_EDIT, id, "", 190, y, 90, 22, SWS_NUMBER}

const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Настройки  E1 SS7", 10, 8, 400, 20},
    {SWC_STATIC, 0, "Состояние синхронизации", 10, 32, 300, 20},
    {SWC_LISTVIEW, IDC_E1_STATUS, "", 10, 52, 500, 64},
    SS7_ROW(124, "OPC", IDC_SS7_OPC),
    SS7_ROW(148, "DPC", IDC_SS7_DPC),
    SS7_ROW(172, "Network Indicator", IDC_SS7_NI),
    SS7_ROW(196, "Signaling Link Code", IDC_SS7_SLC),
    SS7_ROW(220, "HighCIC", IDC_SS7_HIGH_CIC),
    SS7_ROW(244, "KindPrior", IDC_SS7_KIND_PRIOR),
    SS7_ROW(268, "Calling party's cat", IDC_SS7_CPC),
    SS7_ROW(292, "Среда передачи", IDC_SS7_TMR),
    SS7_ROW(316, "ForwardInd", IDC_SS7_FORWARD_IND),
    SS7_ROW(340, "BackwardInd", IDC_SS7_BACKWARD_IND),
    {SWC_STATIC, 0, "NumPlanIndicator", 290, 124, 130, 22},
    {SWC_EDIT, IDC_SS7_NUM_PLAN, "", 420, 124, 90, 22, SWS_NUMBER},
    {SWC_STATIC, 0, "INN Indicator", 290, 148, 130, 22},
    {SWC_EDIT, IDC_SS7_INN, "", 420, 148, 90, 22, SWS_NUMBER},
    {SWC_STATIC, 0, "APRI", 290, 172, 130, 22},
    {SWC_EDIT, IDC_SS7_APRI, "", 420, 172, 90, 22, SWS_NUMBER},
    {SWC_STATIC, 0, "Screening Indicator", 290, 196, 130, 22},
    {SWC_EDIT, IDC_SS7_SCREENING, "", 420, 196, 90, 22, SWS_NUMBER},
    {SWC_GROUPBOX, 0, "Мониторинг соединений", 290, 230, 220, 130},
    {SWC_RADIO, IDC_MONITOR_NONE, "Нет", 300, 252, 200, 22, SWS_GROUP},
    {SWC_RADIO, IDC_MONITOR_Q921, "Q.921", 300, 276, 200, 22},
    {SWC_RADIO, IDC_MONITOR_Q931, "Q.931", 300, 300, 200, 22},
    {SWC_RADIO, IDC_MONITOR_ALL, "Все", 300, 324, 200, 22},
};

#undef SS7_ROW

const SWDialogTemplate kDialog{IDD_TAB_E1_SS7,   "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

// An empty or non-numeric text reads as 0; a number beyond 32 bits reads as the largest.
DWORD ReadNumber(const WCHAR* pwszText) {
  // The sum is kept in 64 bits so that passing the 32-bit limit can be seen. It is at most
  // 0xFFFFFFFF before each step, so ten times that plus a digit still fits.
  unsigned long long ullValue = 0;
  // Reading stops at the first character that is not a digit, so "12a3" gives 12.
  for (const WCHAR* p = pwszText; *p >= u'0' && *p <= u'9'; ++p) {
    ullValue = ullValue * 10 + static_cast<unsigned>(*p - u'0');
    if (ullValue > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<DWORD>(ullValue);
}

}  // namespace

void RegisterTabE1ss7Dialog() { SWRegisterDialog(kDialog); }

CTTabE1ss7::CTTabE1ss7(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine,
                       TBoardCfg* pBoardCfg)
    : CTTabE1Dialog(IDD_TAB_E1_SS7, pManager, pDriver, dwBoard, dwAttic, dwLine, pBoardCfg) {}

BOOL CTTabE1ss7::_blShowsSettings() const {
  return _blLineUsable() && m_pBoard->GetProperties().dwE1Signalling == E1_SIGNALLING_SS7;
}

DWORD CTTabE1ss7::dwOnCreate() {
  CTTabE1Dialog::dwOnCreate();
  // Returning here leaves the edits unfilled and skips setting m_blShown, the flag dwOnCommand
  // needs before it acts on a notice.
  if (!_blShowsSettings()) {
    EnableItem(IDC_E1_STATUS, FALSE);
    return 0;
  }
  _ShowRecord();
  // Set after the first fill, so that dwOnCommand drops the change notices which filling the edits
  // causes.
  m_blShown = TRUE;
  return 0;
}

// Every edit and the monitoring choice show the record; the edits' notices then find nothing changed.
void CTTabE1ss7::_ShowRecord() {
  for (const TSs7Edit& edit : kEdits) SetItemText(edit.dwId, "%u", m_pLineCfg->*edit.pField);
  // The mode is used as an index into the four buttons below, so a larger stored value is first
  // reset to 0 in the record.
  if (m_pLineCfg->dwMonitorMode > 3) m_pLineCfg->dwMonitorMode = 0;
  for (DWORD dwId : kMonitorButtons) CheckItem(dwId, BST_UNCHECKED);
  CheckItem(kMonitorButtons[m_pLineCfg->dwMonitorMode], BST_CHECKED);
}

void CTTabE1ss7::_SendParams() {
  TSs7Params params = Ss7ParamsOf(m_dwAttic, m_dwLine, *m_pLineCfg);
  DWORD dwError = m_pBoard->dwSetSs7Params(&params);
  if (dwError != 0) iShowBoardError(u"CTQuillMBoard::dwSetSs7Params", dwError);
}

void CTTabE1ss7::_OnEdit(DWORD dwControlId) {
  for (const TSs7Edit& edit : kEdits) {
    if (edit.dwId != dwControlId) continue;
    WCHAR wszText[32] = {};
    iGetItemText(edit.dwId, wszText, 32);
    DWORD dwValue = ReadNumber(wszText);
    if (dwValue > edit.dwMax) {
      dwValue = edit.dwMax;
      SetItemText(edit.dwId, "%u", dwValue);  // its notice stores and sends the largest value
    }
    DWORD& dwField = m_pLineCfg->*edit.pField;
    // This test also ends the work after a value was cut to its limit. If 20 is typed where 15 is
    // the limit, the notice from SetItemText stores and sends 15, and this outer call then finds
    // 15 already in the field.
    if (dwValue == dwField) return;
    dwField = dwValue;
    // Each text change that alters the number is sent at once: typing 120 into an edit holding 0
    // sends 1, then 12, then 120.
    _SendParams();
    return;
  }
}

void CTTabE1ss7::_OnMonitorMode(DWORD dwControlId) {
  if (dwIsItemChecked(dwControlId) != BST_CHECKED) return;
  for (DWORD dwMode = 0; dwMode < std::size(kMonitorButtons); ++dwMode) {
    if (kMonitorButtons[dwMode] != dwControlId) continue;
    DWORD dwError = m_pBoard->dwSetE1MonitorMode(m_dwAttic, m_dwLine, dwMode);
    if (dwError == 0) {
      m_pLineCfg->dwMonitorMode = dwMode;
    } else {
      iShowBoardError(u"CTQuillMBoard::dwSetE1MonitorMode", dwError);
    }
    // Redraws from the record, so after a refusal the button of the mode still in force is checked
    // again.
    _ShowRecord();
    return;
  }
}

DWORD CTTabE1ss7::dwOnCommand(HWND, DWORD dwControlId, HWND, DWORD dwCode) {
  if (!m_blShown) return 0;
  // Ids need no check here, because both handlers look them up in their tables and ignore those
  // they do not find.
  if (dwCode == EN_CHANGE) {
    _OnEdit(dwControlId);
  } else if (dwCode == BN_CLICKED) {
    _OnMonitorMode(dwControlId);
  }
  return 1;
}
