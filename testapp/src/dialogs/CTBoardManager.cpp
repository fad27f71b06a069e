// The board manager dialog: its record copies, the Start and Stop buttons and
// the pages of the selected tree node.
#include <CTBoardManager.h>

#include <BoardManagerIds.h>
#include <CTBoardErrorDialog.h>
#include <CTBoardProperties.h>
#include <CTConfig.h>
#include <CTDriver.h>
#include <CTDriverDebug.h>
#include <CTMessages.h>
#include <CTQuillMBoard.h>
#include <CTTabAttic.h>
#include <CTTabBoard.h>
#include <CTTabDriver.h>
#include <CTTabE1EDSS1.h>
#include <CTTabE1Sync.h>
#include <CTTabE1ss7.h>
#include <KorvetIds.h>

#include <quill/enums.h>

#include <algorithm>

#include "BoardManagerTemplates.h"

namespace {

// Stop starts disabled, but dwOnCreate calls _UpdateButtons at once, which sets both buttons from
// the driver's real state.
const SWControlTemplate kControls[] = {
    {SWC_TREEVIEW, IDC_BM_TREE, "", 10, 10, 230, 430},
    {SWC_TAB, IDC_BM_TABS, "", KORVET_BM_PAGE_X, 10, KORVET_BM_PAGE_CX, 26},
    {SWC_PUSHCHECK, IDC_BM_START, "Старт", 470, 452, 90, 28},
    {SWC_BUTTON, IDC_BM_STOP, "Стоп", 570, 452, 90, 28, SWS_DISABLED},
    {SWC_BUTTON, IDC_BM_CLOSE, "Закрыть", 670, 452, 100, 28},
};

const SWDialogTemplate kDialog{IDD_BOARD_MANAGER, "Менеджер плат", 780, 490, kControls};

}  // namespace

void RegisterBoardManagerDialog() { SWRegisterDialog(kDialog); }

// The board records form one array of KORVET_CFG_BOARDS entries, zeroed here and loaded in
// dwOnCreate. Pages get pointers into it, so it must outlive them. The parent window handle is
// kept for the started and stopped notices.
CTBoardManager::CTBoardManager(SWObject* pParent, CTDriver* pDriver)
    : SWDialog(pParent ? pParent->hGetInstance() : nullptr, pParent, IDD_BOARD_MANAGER, SWDLG_MODAL),
      m_hParent(pParent ? pParent->hGetWnd() : nullptr),
      m_pDriver(pDriver),
      m_pBoardCfg(std::make_unique<TBoardCfg[]>(KORVET_CFG_BOARDS)) {}

CTBoardManager::~CTBoardManager() {
  delete m_pTree;  // when the dialog never closed: its pages go with the items
  m_pTree = nullptr;
}

// The temporary CTConfig serves only to give the file name shown in the message.
void CTBoardManager::_ShowConfigError(const char16_t* pwszCaption, DWORD dwMessageId) {
  CTConfig config;
  iShowMessage(hGetWnd(), hGetInstance(), pwszCaption, MSG_ERROR, dwMessageId, config.pwszGetFileName());
}

// Loads the working copies, then builds the controls. The tab control is made before the tree,
// because _SelectNode and _ClearPages, which tree messages can reach, use m_pTabs without a check.
DWORD CTBoardManager::dwOnCreate() {
  SetIcon(IDI_BOARD_MANAGER);
  BOOL blFailed = dwGetDriverConfigData(&m_DriverCfg) != 0;
  // The non-short-circuit |= lets each record be read even after one has failed, and the user gets
  // a single message for all of them.
  for (DWORD i = 0; i < KORVET_CFG_BOARDS; ++i) blFailed |= dwGetBoardConfigData(&m_pBoardCfg[i], i) != 0;
  if (blFailed) _ShowConfigError(u"CTConfig::dwGetConfigData", IDS_CFG_OPEN_DEFAULTS);
  _UpdateButtons();
  m_pTabs = std::make_unique<SWTabControl>(hGetInstance(), this, IDC_BM_TABS);
  m_pTree = new CTBMTreeView(this, m_pDriver);
  return 0;
}

// The tree goes first, while the tab control and the records its pages point to still exist; then
// the records are written. Clearing the pointer makes the delete in the destructor harmless.
DWORD CTBoardManager::dwOnClose() {
  delete m_pTree;  // the items go with their pages, by the tree's delete notices
  m_pTree = nullptr;
  _dwSaveConfig();
  return 0;
}

DWORD CTBoardManager::dwOnCommand(HWND, DWORD dwControlId, HWND, DWORD) {
  switch (dwControlId) {
    case IDC_BM_CLOSE:
      dwClose();
      EndDialog(1);
      return 1;
    case IDC_BM_STOP:
      _Stop();
      _UpdateButtons();
      return 1;
    case IDC_BM_START:
      // The edited records are written before the start is tried. A failed save shows its own
      // message and does not hold the start back.
      _dwSaveConfig();
      _Start();
      _UpdateButtons();
      // Start is a push-check button and would stay pressed after the click, so it is released
      // whether or not the start worked.
      CheckItem(IDC_BM_START, BST_UNCHECKED);
      return 1;
    default:
      return 0;
  }
}

// Takes commands that carry a tree node in lParam. wParam is compared whole, so a control notice
// with a code in its high word does not match and goes on to the base class.
DWORD CTBoardManager::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_COMMAND) {
    auto* pNode = reinterpret_cast<TBMTreeNode*>(lParam);
    switch (wParam) {
      case ID_BM_CLEAR_PAGES:
        _ClearPages(pNode);
        return 0;
      case ID_BM_SELECT_NODE:
        _SelectNode(pNode);
        return 0;
      case ID_BM_UPDATE_BUTTONS:
        _UpdateButtons();
        return 0;
      default:
        break;
    }
  }
  return SWDialog::dwMessageHandler(uMsg, wParam, lParam);
}

// Swaps the page when the selected tab really changes. Going from tab 0 to tab 1, the SELCHANGING
// notice still finds selection 0, equal to dwCurrentTab, and returns; SELCHANGE then finds 1, so
// the old page is destroyed, 1 is remembered and the new page is made.
DWORD CTBoardManager::dwOnNotify(NMHDR* pHeader) {
  if (pHeader->idFrom != IDC_BM_TABS || (pHeader->code != TCN_SELCHANGE && pHeader->code != TCN_SELCHANGING)) return 0;
  int iPosition = m_pTabs->iGetCurSel();
  if (!m_pCurrentNode || iPosition < 0 || static_cast<DWORD>(iPosition) == m_pCurrentNode->dwCurrentTab) return 0;
  _DestroyPage(m_pCurrentNode);
  m_pCurrentNode->dwCurrentTab = static_cast<DWORD>(iPosition);
  _CreatePage();
  return 0;
}

// Must be called before a node is freed, or m_pCurrentNode would dangle. It closes no page; that
// is left to _ClearPages.
void CTBoardManager::ForgetNode(const TBMTreeNode* pNode) {
  if (pNode == m_pCurrentNode) m_pCurrentNode = nullptr;
}

// Sets the buttons and also keeps the master board valid. Start is enabled only while the driver
// is stopped and at least one present board is marked used.
void CTBoardManager::_UpdateButtons() {
  DWORD dwCount = m_pDriver->dwGetBoardCount();
  if (m_pDriver->blIsRunning()) {
    EnableItem(IDC_BM_START, FALSE);
    EnableItem(IDC_BM_STOP, TRUE);
  } else {
    EnableItem(IDC_BM_STOP, FALSE);
    EnableItem(IDC_BM_START, FALSE);
    for (DWORD i = 0; i < dwCount; ++i) {
      if (m_pBoardCfg[i].dwUsed) {
        EnableItem(IDC_BM_START, TRUE);
        break;
      }
    }
  }
  // With three boards used as 0, 1, 1 and a stored master of 5, the master first drops to 0, then
  // moves to board 1 because board 0 is not used. If no board is used it stays where it is.
  if (m_DriverCfg.dwMasterBoard >= dwCount) m_DriverCfg.dwMasterBoard = 0;
  if (m_pBoardCfg[m_DriverCfg.dwMasterBoard].dwUsed) return;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (m_pBoardCfg[i].dwUsed) {
      m_DriverCfg.dwMasterBoard = i;
      return;
    }
  }
}

// Stops at the first record that fails, after one message, and returns that error. Records before
// it are already written and those after it are not.
DWORD CTBoardManager::_dwSaveConfig() {
  DWORD dwError = dwPutDriverConfigData(&m_DriverCfg);
  if (dwError != 0) {
    _ShowConfigError(u"dwPutDriverConfigData", IDS_CFG_SAVE_FAILED);
    return dwError;
  }
  for (DWORD i = 0; i < KORVET_CFG_BOARDS; ++i) {
    if ((dwError = dwPutBoardConfigData(&m_pBoardCfg[i], i)) != 0) {
      _ShowConfigError(u"dwPutBoardConfigData", IDS_CFG_SAVE_FAILED);
      return dwError;
    }
  }
  return 0;
}

void CTBoardManager::_Start() {
  if (m_pDriver->blIsRunning()) return;
  WCHAR wszCaption[256] = u"CTBoardManager::_Start";
  HCURSOR hCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const DWORD dwError = m_pDriver->dwStart(wszCaption);
  SetCursor(hCursor);
  if (dwError != 0) {
    CTBoardErrorDialog dialog(this, m_pDriver);
    dialog.dwCreate();
    SetFocus();
    return;
  }
  if (m_pDriver->dwGetLineRecordFailures() != 0) _ShowConfigError(u"CTConfig::dwGetConfigData", IDS_CFG_OPEN_DEFAULTS);
  _ClearPages(m_pCurrentNode);
  PostMessageW(m_hParent, WM_COMMAND, ID_DEVICES_STARTED, 0);
  m_pTree->blFillMezzanines();
  _SelectNode(m_pCurrentNode);
}

void CTBoardManager::_Stop() {
  if (!m_pDriver->blIsRunning()) return;
  _ClearPages(m_pCurrentNode);
  // The stop request records no failure of its own: the box shows what it gave.
  HCURSOR hCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  DWORD dwError = m_pDriver->dwStop();
  SetCursor(hCursor);
  if (dwError != 0) {
    iShowMessage(hGetWnd(), hGetInstance(), u"CTDriver::dwStop", MSG_ERROR, IDS_DEVICE_IO_FAILED, dwError);
  }
  BOOL blRootWasSelected = m_pTree->blClearMezzanines();
  // The main window lets go of the boards (its dialogs, the lines list) before they are deleted.
  SendMessageW(m_hParent, WM_COMMAND, ID_DEVICES_STOPPED, 0);
  m_pDriver->DeleteBoards();
  if (blRootWasSelected) _SelectNode(m_pCurrentNode);
}

// Adds the node's tabs and opens its page. It does not clear old tabs, so _ClearPages must have
// run before. A null node does nothing, and a node refused by the checks below leaves
// m_pCurrentNode unchanged.
void CTBoardManager::_SelectNode(TBMTreeNode* pNode) {
  if (!pNode) return;
  CTQuillMBoard* pBoard = pNode->dwKind == BM_NODE_ROOT ? nullptr : m_pDriver->lpGetBoard(pNode->dwBoard);
  if (pNode->dwKind == BM_NODE_ATTIC || pNode->dwKind == BM_NODE_E1_LINE) {
    // The properties are read anew from the board, and the attic number is checked against the
    // hardware before any tab is added.
    if (!pBoard || pBoard->dwGetBoardProperties() != 0) return;
    if (pNode->dwAttic >= pBoard->GetE1HardwareInfo().dwAtticCount) return;
  }
  DWORD dwTabs = std::min<DWORD>(pNode->dwTabCount, KORVET_BM_MAX_TABS);
  // A stopped root, or a board that is absent or not open, shows at most its first tab.
  if (pNode->dwKind == BM_NODE_ROOT && !m_pDriver->blIsRunning()) dwTabs = std::min<DWORD>(dwTabs, 1);
  if (pNode->dwKind == BM_NODE_BOARD && (!pBoard || !pBoard->blIsOpen())) dwTabs = std::min<DWORD>(dwTabs, 1);
  DWORD dwSignalling = pBoard ? pBoard->GetProperties().dwE1Signalling : 0;
  // iShown counts only the tabs added, so positions have no gaps. For a line with kinds sync,
  // settings, info under SS7, settings is skipped and info lands at position 1. The page kind
  // travels as the item parameter, since a position alone no longer tells it.
  int iShown = 0;
  for (DWORD i = 0; i < dwTabs; ++i) {
    DWORD dwPageKind = pNode->dwTabKind[i];
    if (pNode->dwKind == BM_NODE_E1_LINE) {
      if (dwPageKind == BM_PAGE_SETTINGS && dwSignalling != E1_SIGNALLING_EDSS1) continue;
      if (dwPageKind == BM_PAGE_INFO && dwSignalling != E1_SIGNALLING_SS7) continue;
    }
    m_pTabs->iInsertItem(iShown++, pNode->apszTabName[i], dwPageKind);
  }
  m_pCurrentNode = pNode;
  // The node remembers its last tab, but fewer tabs may be shown now: a remembered 2 with two tabs
  // shown falls back to 0.
  if (pNode->dwCurrentTab >= static_cast<DWORD>(iShown)) pNode->dwCurrentTab = 0;
  m_pTabs->SetCurSel(static_cast<int>(pNode->dwCurrentTab));
  _CreatePage();
}

// Returns a new page the caller must delete, or nullptr when the kind does not fit the node or its
// board is missing. The signalling tests repeat those of _SelectNode. m_pCurrentNode must not be
// null.
SWDialog* CTBoardManager::_lpMakePage(DWORD dwPageKind) {
  const TBMTreeNode& node = *m_pCurrentNode;
  CTQuillMBoard* pBoard = node.dwKind == BM_NODE_ROOT ? nullptr : m_pDriver->lpGetBoard(node.dwBoard);
  TBoardCfg* pBoardCfg = lpGetBoardCfg(node.dwBoard);
  switch (node.dwKind) {
    case BM_NODE_ROOT:
      if (dwPageKind == BM_PAGE_SETTINGS) return new CTTabDriver(this, m_pDriver, &m_DriverCfg);
      if (dwPageKind == BM_PAGE_DEBUG && m_pDriver->blIsRunning()) return new CTDriverDebug(this, m_pDriver);
      return nullptr;
    case BM_NODE_BOARD:
      if (dwPageKind == BM_PAGE_SETTINGS) return new CTTabBoard(this, m_pDriver, node.dwBoard, &m_DriverCfg, pBoardCfg);
      if (dwPageKind == BM_PAGE_INFO && pBoard) return new CTBoardProperties(this, m_pDriver, node.dwBoard, pBoardCfg);
      return nullptr;
    case BM_NODE_ATTIC:
      if (dwPageKind == BM_PAGE_SETTINGS && pBoard) return new CTTabAttic(this, m_pDriver, node.dwBoard, node.dwAttic, pBoardCfg);
      return nullptr;
    case BM_NODE_E1_LINE:
      if (!pBoard) return nullptr;
      if (dwPageKind == BM_PAGE_E1_SYNC && pBoard->GetE1HardwareInfo().dwAtticCount != 0) {
        return new CTTabE1Sync(this, m_pDriver, node.dwBoard, node.dwAttic, node.dwLine, pBoardCfg);
      }
      if (dwPageKind == BM_PAGE_SETTINGS && pBoard->GetProperties().dwE1Signalling == E1_SIGNALLING_EDSS1) {
        return new CTTabE1EDSS1(this, m_pDriver, node.dwBoard, node.dwAttic, node.dwLine, pBoardCfg);
      }
      if (dwPageKind == BM_PAGE_INFO && pBoard->GetProperties().dwE1Signalling == E1_SIGNALLING_SS7) {
        return new CTTabE1ss7(this, m_pDriver, node.dwBoard, node.dwAttic, node.dwLine, pBoardCfg);
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Overwrites lpPage without freeing what was there, so the former page must have been destroyed
// first. An empty tab control gives position -1 and no page.
void CTBoardManager::_CreatePage() {
  int iPosition = m_pTabs->iGetCurSel();
  if (!m_pCurrentNode || iPosition < 0) return;
  SWDialog* pPage = _lpMakePage(static_cast<DWORD>(m_pTabs->lGetItemParam(iPosition)));
  if (!pPage) return;
  pPage->dwCreate();
  // A page without a window is dropped here; the node then simply has no page, which _DestroyPage
  // accepts.
  if (!pPage->blIsWindow()) {
    delete pPage;
    return;
  }
  m_pCurrentNode->lpPage = pPage;
}

// The window is closed before its object is deleted. Resetting the pointer allows a second call
// for the same node to do nothing.
void CTBoardManager::_DestroyPage(TBMTreeNode* pNode) {
  if (!pNode || !pNode->lpPage) return;
  pNode->lpPage->dwClose();
  delete pNode->lpPage;
  pNode->lpPage = nullptr;
}

// The tabs are emptied even when the node is null or has no page, so the next _SelectNode starts
// at position 0.
void CTBoardManager::_ClearPages(TBMTreeNode* pNode) {
  _DestroyPage(pNode);
  m_pTabs->DeleteAllItems();
}
