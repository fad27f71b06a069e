// The E1 line pages' base and their status list.
#include <CTTabE1Dialog.h>

#include <BoardManagerIds.h>
#include <CTConfig.h>
#include <CTDriver.h>
#include <CTMessages.h>
#include <CTQuillMBoard.h>

#include <quill/enums.h>

#include <iterator>

namespace {

constexpr DWORD kRefreshMs = 500;
constexpr DWORD kRestartFlags = E1_STATUS_RESTART_DONE_TRUNK0 | E1_STATUS_RESTART_FAILED_TRUNK0 |
                                E1_STATUS_RESTART_DONE_TRUNK1 | E1_STATUS_RESTART_FAILED_TRUNK1;
constexpr DWORD kThreadNotStarted = 1054;
constexpr DWORD kNoBoard = 9;

enum : int { ROW_SYNC, ROW_DCHANNEL };

const char* SyncText(DWORD dwState) {
  static constexpr UINT kIds[] = {107, 108, 109, 110, 111, 111, 111, 144};
  return dwState < std::size(kIds) ? SWFindString(kIds[dwState]) : "";
}

const char* DChannelText(DWORD dwState) {
  switch (dwState) {
    case 0: return SWFindString(114);
    case 1: return SWFindString(117);
    case 2: return SWFindString(120);
    case 3: return "";
    default: return SWFindString(123);
  }
}

BOOL HasDChannel(DWORD dwSignalling) {
  return dwSignalling == E1_SIGNALLING_EDSS1 || dwSignalling == E1_SIGNALLING_SS7;
}

}  // namespace

CTE1SyncListView::CTE1SyncListView(SWObject* pPage)
    : SWInfoListView(pPage->hGetInstance(), pPage, IDC_E1_STATUS, 48, 49) {}

CTE1SyncListView::~CTE1SyncListView() { m_Thread.Stop(); }

DWORD CTE1SyncListView::dwStart(CTQuillMBoard* pBoard, DWORD dwAttic, DWORD dwLine) {
  if (!pBoard) return kNoBoard;
  m_pBoard = pBoard;
  m_dwSignalling = pBoard->GetProperties().dwE1Signalling;
  m_dwAttic = dwAttic;
  m_dwLine = dwLine % E1_MAX_TRUNKS_PER_ATTIC;
  TE1Status status = {};
  if (DWORD dwError = m_pBoard->dwGetE1State(m_dwAttic, &status)) return dwError;
  AppendItem(105u, "%s", "");
  if (HasDChannel(m_dwSignalling)) AppendItem(106u, "%s", "");
  _Show(status, TRUE);
  SizeColumnsToText();
  m_Thread.SetPeriod(kRefreshMs);
  m_Thread.SetContext(this);
  m_Thread.SetCallback(&CTE1SyncListView::_RefreshProc);
  return m_Thread.dwStart() == 0 ? 0 : kThreadNotStarted;
}

void CTE1SyncListView::_Show(const TE1Status& status, BOOL blAll) {
  {
    std::lock_guard guard(m_Lock);
    m_Status = status;
    m_dwRestartFlags |= status.dwFlags & kRestartFlags;
  }
  if (blAll || (status.dwFlags & E1_STATUS_SYNC_CHANGED)) SetItemInfo(ROW_SYNC, "%s", SyncText(status.dwSyncState[m_dwLine]));
  if (HasDChannel(m_dwSignalling) && (blAll || (status.dwFlags & E1_STATUS_DCHANNEL_CHANGED))) {
    SetItemInfo(ROW_DCHANNEL, "%s", DChannelText(status.dwDChannelState[m_dwLine]));
  }
}

DWORD CTE1SyncListView::_RefreshProc(void* pContext) {
  auto* pList = static_cast<CTE1SyncListView*>(pContext);
  TE1Status status = {};
  if (pList->m_pBoard->dwGetE1State(pList->m_dwAttic, &status) != 0) return 1;
  if (status.dwFlags != 0) pList->_Show(status, FALSE);
  return 0;
}

DWORD CTE1SyncListView::dwTakeRestartFlags() {
  std::lock_guard guard(m_Lock);
  DWORD dwFlags = m_dwRestartFlags;
  m_dwRestartFlags = 0;
  return dwFlags;
}

CTTabE1Dialog::CTTabE1Dialog(DWORD dwDialogId, SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic,
                             DWORD dwLine, TBoardCfg* pBoardCfg)
    : SWDialog(pManager->hGetInstance(), pManager, dwDialogId, SWDLG_MODELESS),
      m_pDriver(pDriver),
      m_dwBoard(dwBoard),
      m_dwAttic(dwAttic % E1_MAX_ATTICS),
      m_dwLine(dwLine % E1_MAX_TRUNKS_PER_ATTIC),
      m_pBoard(pDriver->lpGetBoard(dwBoard)),
      m_pBoardCfg(pBoardCfg),
      m_pLineCfg(&pBoardCfg->E1Line[m_dwAttic * E1_MAX_TRUNKS_PER_ATTIC + m_dwLine]) {
  if (m_pBoard) m_E1HardwareInfo = m_pBoard->GetE1HardwareInfo();
}

CTTabE1Dialog::~CTTabE1Dialog() { delete m_pStatusList; }

BOOL CTTabE1Dialog::_blLineUsable() const {
  DWORD dwKind = m_E1HardwareInfo.dwAtticKind[m_dwAttic];
  return m_pDriver->blIsRunning() && m_pBoard && dwKind != 0 && m_pBoardCfg->dwUsed &&
         !(m_dwLine == 1 && dwKind != E1_ATTIC_KIND_TWO_TRUNKS);
}

DWORD CTTabE1Dialog::dwOnCreate() {
  if (_blLineUsable()) {
    m_pStatusList = new CTE1SyncListView(this);
    if (m_pStatusList->dwStart(m_pBoard, m_dwAttic, m_dwLine) == 0) return 0;
  }
  EnableItem(IDC_E1_STATUS, FALSE);
  return 0;
}

DWORD CTTabE1Dialog::dwOnClose() {
  delete m_pStatusList;
  m_pStatusList = nullptr;
  dwPutBoardConfigData(m_pBoardCfg, m_dwBoard);
  return 0;
}

void CTTabE1Dialog::iShowBoardError(const char16_t* pwszCaption, DWORD dwError) {
  DWORD dwMessageId = m_pBoard ? m_pBoard->dwGetLastMessageId() : 0;
  if (dwMessageId == 0) return;
  iShowMessage(hGetParentWnd(), hGetInstance(), pwszCaption, MSG_ERROR, dwMessageId, dwError);
}
