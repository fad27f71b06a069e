// The EDSS1 page and the E1 line restart.
#include <CTTabE1EDSS1.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>
#include <CTE1Records.h>
#include <CTQuillMBoard.h>

#include <quill/enums.h>

#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

#include "BoardManagerTemplates.h"

namespace {

const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Настройки  E1 EDSS1", 10, 8, 400, 20},
    {SWC_STATIC, 0, "Состояние синхронизации", 10, 32, 300, 20},
    {SWC_LISTVIEW, IDC_E1_STATUS, "", 10, 52, 500, 64},
    {SWC_LISTVIEW, IDC_EDSS1_SETUP, "", 10, 124, 500, 230},
    {SWC_STATIC, 0, "Таймер T302", 10, 364, 100, 24},
    {SWC_EDIT, IDC_T302, "", 110, 364, 60, 24, SWS_READONLY | SWS_NUMBER},
    {SWC_UPDOWN, IDC_T302_UPDOWN, "", 172, 364, 20, 24},
    {SWC_PUSHCHECK, IDC_E1_RESTART, "Restart", 410, 362, 100, 28},
};

const SWDialogTemplate kDialog{IDD_TAB_E1_EDSS1, "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

constexpr int kT302Min = 1;
constexpr int kT302Max = 59;
constexpr int kRestartLooks = 6;
constexpr auto kRestartWait = std::chrono::milliseconds(500);
constexpr DWORD kMonitorGroup = 8;

struct TChoice {
  const char* pszText;  // or the string id
  UINT uTextId;
  DWORD dwItemId;
  DWORD dwValue;
};

struct TChoiceGroup {
  UINT uCaptionId;  // or the caption text
  const char* pszCaption;
  DWORD dwGroup;
  DWORD TE1LineCfg::*pField;
  std::span<const TChoice> choices;
};

constexpr TChoice kDChannel[] = {{"Slave", 0, 1195, 0}, {"Master", 0, 1205, 1}};
constexpr TChoice kAlerting[] = {{nullptr, 299, 299, 0}, {nullptr, 300, 300, 1}};
constexpr TChoice kProgress[] = {{"No", 0, 1261, 0},
                                 {"Call isn't end to end ISDN", 0, 1262, 1},
                                 {"In band info or appropriate patter now available", 0, 1263, 7}};
constexpr TChoice kMonitor[] = {{"No", 0, IDC_MONITOR_NONE, 0},
                                {"Q.921", 0, IDC_MONITOR_Q921, 1},
                                {"Q.931", 0, IDC_MONITOR_Q931, 2},
                                {"All(Q.921&Q.931)", 0, IDC_MONITOR_ALL, 3}};
constexpr TChoice kCallingType[] = {{"Unknown", 0, 1197, 0},      {"International", 0, 1200, 1},
                                    {"National", 0, 11325, 2},    {"Net specific", 0, 11326, 3},
                                    {"Subscriber", 0, 11331, 4},  {"Abbreviated", 0, 11332, 5}};
constexpr TChoice kScreening[] = {{"NScreened", 0, 1202, 0},
                                  {"Verify pass", 0, 1204, 1},
                                  {"Verify fail", 0, 11327, 2},
                                  {"Network", 0, 11328, 3}};
constexpr TChoice kPresentation[] = {{"Allowed", 0, 1207, 0}, {"Restricted", 0, 11329, 1}, {"Not available", 0, 11330, 2}};
constexpr TChoice kCalledType[] = {{"Unknown", 0, 1209, 0},      {"International", 0, 1211, 1},
                                   {"National", 0, 11333, 2},    {"Net specific", 0, 11334, 3},
                                   {"Subscriber", 0, 11335, 4},  {"Abbreviated", 0, 11336, 5}};

const TChoiceGroup kGroups[] = {
    {297, nullptr, 1, &TE1LineCfg::dwDChannelMode, kDChannel},
    {298, nullptr, 2, &TE1LineCfg::dwAlerting, kAlerting},
    {0, "Progress Indicator", 3, &TE1LineCfg::dwProgressInd, kProgress},
    {301, nullptr, kMonitorGroup, &TE1LineCfg::dwMonitorMode, kMonitor},
    {0, "Calling Number Type", 4, &TE1LineCfg::dwCallingType, kCallingType},
    {0, "Calling Screen Indicator", 5, &TE1LineCfg::dwScreening, kScreening},
    {0, "Calling Present Indicator", 6, &TE1LineCfg::dwPresentation, kPresentation},
    {0, "Called Number Type", 7, &TE1LineCfg::dwCalledType, kCalledType},
};

const TChoice* FindChoice(DWORD dwItemId, const TChoiceGroup** ppGroup) {
  for (const TChoiceGroup& group : kGroups) {
    for (const TChoice& choice : group.choices) {
      if (choice.dwItemId != dwItemId) continue;
      *ppGroup = &group;
      return &choice;
    }
  }
  return nullptr;
}

// The restart's answer bits of an E1 line of the mezzanine.
DWORD RestartDone(DWORD dwLine) { return dwLine == 0 ? E1_STATUS_RESTART_DONE_TRUNK0 : E1_STATUS_RESTART_DONE_TRUNK1; }
DWORD RestartFailed(DWORD dwLine) {
  return dwLine == 0 ? E1_STATUS_RESTART_FAILED_TRUNK0 : E1_STATUS_RESTART_FAILED_TRUNK1;
}

}  // namespace

void RegisterTabE1EDSS1Dialog() { SWRegisterDialog(kDialog); }

CTTabE1EDSS1::CTTabE1EDSS1(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine,
                           TBoardCfg* pBoardCfg)
    : CTTabE1Dialog(IDD_TAB_E1_EDSS1, pManager, pDriver, dwBoard, dwAttic, dwLine, pBoardCfg) {}

CTTabE1EDSS1::~CTTabE1EDSS1() {
  delete m_pT302;
  delete m_pSetupList;
}

DWORD CTTabE1EDSS1::dwOnCreate() {
  CTTabE1Dialog::dwOnCreate();
  if (!_blLineUsable() || m_pBoard->GetProperties().dwE1Signalling != E1_SIGNALLING_EDSS1) return 0;
  _FillSetupList();
  m_pT302 = new SWUpDown(this, IDC_T302_UPDOWN, IDC_T302, kT302Min, kT302Max, static_cast<int>(m_pLineCfg->dwT302));
  SetItemText(IDC_T302, "%u", m_pLineCfg->dwT302);
  return 0;
}

DWORD CTTabE1EDSS1::dwOnClose() {
  CTTabE1Dialog::dwOnClose();
  delete m_pSetupList;
  m_pSetupList = nullptr;
  return 0;
}

void CTTabE1EDSS1::_FillSetupList() {
  m_dwShownMonitorMode = m_pLineCfg->dwMonitorMode;
  m_pSetupList = new SWSetupListView(hGetInstance(), this, IDC_EDSS1_SETUP, 296);
  for (const TChoiceGroup& group : kGroups) {
    if (group.pszCaption) {
      m_pSetupList->AppendGroupCaption(group.pszCaption);
    } else {
      m_pSetupList->AppendGroupCaption(group.uCaptionId);
    }
    DWORD* pdwField = group.dwGroup == kMonitorGroup ? &m_dwShownMonitorMode : &(m_pLineCfg->*group.pField);
    for (const TChoice& choice : group.choices) {
      if (choice.pszText) {
        m_pSetupList->AppendRadioButton(choice.pszText, choice.dwItemId, group.dwGroup, choice.dwValue, pdwField);
      } else {
        m_pSetupList->AppendRadioButton(choice.uTextId, choice.dwItemId, group.dwGroup, choice.dwValue, pdwField);
      }
    }
  }
}

void CTTabE1EDSS1::_SendParams() {
  TEdss1Params params = Edss1ParamsOf(m_dwAttic, m_dwLine, *m_pLineCfg);
  DWORD dwError = m_pBoard->dwSetEdss1Params(&params);
  if (dwError != 0) iShowBoardError(u"CTQuillMBoard::dwSetEdss1Params", dwError);
}

// The monitoring mode is stored when the board took it; every other choice is stored at once and sent.
void CTTabE1EDSS1::_OnChoice(DWORD dwItemId) {
  const TChoiceGroup* pGroup = nullptr;
  const TChoice* pChoice = FindChoice(dwItemId, &pGroup);
  if (!pChoice) return;
  if (pGroup->dwGroup != kMonitorGroup) {
    _SendParams();
    return;
  }
  DWORD dwError = m_pBoard->dwSetE1MonitorMode(m_dwAttic, m_dwLine, pChoice->dwValue);
  if (dwError == 0) {
    m_pLineCfg->dwMonitorMode = pChoice->dwValue;
  } else {
    iShowBoardError(u"CTQuillMBoard::dwSetE1MonitorMode", dwError);
  }
  m_dwShownMonitorMode = m_pLineCfg->dwMonitorMode;
  m_pSetupList->dwReload();
}

void CTTabE1EDSS1::_ShowResetError(const char* pszFormat) {
  char szText[96];
  std::snprintf(szText, sizeof szText, pszFormat, static_cast<int>(m_dwAttic), static_cast<int>(m_dwLine));
  WCHAR wszText[96] = {};
  MultiByteToWideChar(CP_UTF8, 0, szText, -1, wszText, 96);
  MessageBoxW(nullptr, wszText, u"RESET error", MB_OK);
}

// The restart's answer comes with the mezzanine's status, which the status list reads every 500 ms.
void CTTabE1EDSS1::_Restart() {
  if (!m_pStatusList) return;
  m_pStatusList->dwTakeRestartFlags();
  if (DWORD dwError = m_pBoard->dwE1Restart(m_dwAttic, m_dwLine)) {
    iShowBoardError(u"CTQuillMBoard::dwE1Restart", dwError);
    return;
  }
  // Six waits, with a look before each and one more after the last: an answer that comes during the
  // last wait is taken, not reported as a time-out.
  for (int iLook = 0;; ++iLook) {
    DWORD dwFlags = m_pStatusList->dwTakeRestartFlags();
    if (dwFlags & RestartDone(m_dwLine)) return;
    if (dwFlags & RestartFailed(m_dwLine)) return _ShowResetError("RESET for A=%d E1Line=%d ERROR!");
    if (iLook == kRestartLooks) break;
    std::this_thread::sleep_for(kRestartWait);
  }
  _ShowResetError("RESET for A=%d E1Line=%d TIMEOUT ERROR!");
}

DWORD CTTabE1EDSS1::dwOnCommand(HWND, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (m_pSetupList && hControl == m_pSetupList->hGetWnd()) {
    if (dwCode == 1) _OnChoice(dwControlId);
    return 1;
  }
  switch (dwControlId) {
    case IDC_T302: {
      if (!m_pT302) return 1;
      DWORD dwT302 = static_cast<DWORD>(m_pT302->iGetPos()) & 0xFFFF;
      if (dwT302 != m_pLineCfg->dwT302) {
        m_pLineCfg->dwT302 = dwT302;
        _SendParams();
      }
      return 1;
    }
    case IDC_E1_RESTART:
      if (dwIsItemChecked(IDC_E1_RESTART) != BST_CHECKED) return 1;
      _Restart();
      CheckItem(IDC_E1_RESTART, BST_UNCHECKED);
      return 1;
    default:
      return 0;
  }
}
