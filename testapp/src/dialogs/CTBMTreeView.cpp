// The board manager's tree: the program, the boards found by the driver, and
// while the devices run the E1 mezzanines and E1 lines of the open boards.
#include <CTBoardManager.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <quill/e1_records.h>
#include <quill/enums.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// Builds the tree of boards, E1 mezzanines and E1 lines, and tells the manager window which node
// is selected. Each item owns a heap copy of its TBMTreeNode through lParam, which dwOnNotify
// frees when the item is deleted. The constructor makes the root and the boards; mezzanines and
// lines come with blFillMezzanines and go with blClearMezzanines, using the handles in m_aRows. If
// a node cannot be added, the whole tree is dropped and the handles are reset.
enum : int { IMAGE_ROOT = 0, IMAGE_BOARD = 1, IMAGE_ATTIC = 3, IMAGE_E1_LINE = 4 };

// The node keeps the name as a bare pointer, so it has to outlive the node, as string literals do.
struct TTab {
  const char* pszName;
  DWORD dwKind;
};

TBMTreeNode MakeNode(DWORD dwKind, DWORD dwBoard, DWORD dwAttic, DWORD dwLine, std::initializer_list<TTab> tabs,
                     const char* pszFormat, DWORD dwNumber) {
  // Zeroing also sets dwTabCount to 0, where the tab loop starts to count.
  TBMTreeNode node = {};
  char szText[128];
  std::snprintf(szText, sizeof szText, pszFormat, dwNumber);
  // UTF-16 never needs more units than UTF-8 has bytes, so 128 places hold any text that fits in
  // szText.
  MultiByteToWideChar(CP_UTF8, 0, szText, -1, node.wszText, 128);
  node.wszText[127] = 0;
  node.dwKind = dwKind;
  node.dwBoard = dwBoard;
  node.dwAttic = dwAttic;
  node.dwLine = dwLine;
  for (const TTab& tab : tabs) {
    node.apszTabName[node.dwTabCount] = tab.pszName;
    // The count goes up only here, after the name was written, so name and kind share an index.
    node.dwTabKind[node.dwTabCount++] = tab.dwKind;
  }
  return node;
}

}  // namespace

CTBMTreeView::CTBMTreeView(CTBoardManager* pParent, CTDriver* pDriver)
    : SWTreeView(pParent->hGetInstance(), pParent, IDC_BM_TREE),
      m_pManager(pParent),
      m_hManager(pParent->hGetWnd()),
      m_pDriver(pDriver) {
  SetImageListBitmaps(hGetInstance(), IDB_BM_ROOT, IDB_BM_BOARD, IDB_BM_UNUSED, IDB_BM_ATTIC, IDB_BM_E1_LINE, 0);
  m_hRoot = _AddNode(nullptr, IMAGE_ROOT,
                     MakeNode(BM_NODE_ROOT, 0, 0, 0, {{"Общие настройки", BM_PAGE_SETTINGS}, {"DEBUG", BM_PAGE_DEBUG}},
                              "Korvet", 0));
  if (!m_hRoot) return;
  DWORD dwCount = std::min<DWORD>(m_pDriver->dwGetBoardCount(), KORVET_CFG_BOARDS);
  for (DWORD i = 0; i < dwCount; ++i) {
    m_aRows[i].hBoard = _AddNode(
        m_hRoot, IMAGE_BOARD,
        MakeNode(BM_NODE_BOARD, i, 0, 0, {{"Параметры платы", BM_PAGE_SETTINGS}, {"Информация", BM_PAGE_INFO}},
                 "Плата %02d", i));
    if (!m_aRows[i].hBoard) {
      // After this the saved handles are stale, so they are cleared too. A null m_hRoot then makes
      // blFillMezzanines refuse to work.
      DeleteAllItems();
      m_hRoot = nullptr;
      std::fill(std::begin(m_aRows), std::end(m_aRows), TBoardRow{});
      return;
    }
  }
  blSelectItem(m_hRoot);
  blFillMezzanines();
  SetFocus();
}

// The nodes are freed by way of the delete notices, so the items are removed explicitly here.
CTBMTreeView::~CTBMTreeView() { DeleteAllItems(); }

// Takes a heap copy, so the caller's node may be a temporary. Returns nullptr if either the copy
// or the item cannot be made.
HTREEITEM CTBMTreeView::_AddNode(HTREEITEM hParent, int iImage, const TBMTreeNode& node) {
  auto* pNode = new (std::nothrow) TBMTreeNode(node);
  if (!pNode) return nullptr;
  HTREEITEM hItem = AddItemW(hParent, pNode->wszText, iImage, reinterpret_cast<LPARAM>(pNode));
  // Without an item there will be no delete notice, so the copy is freed here.
  if (!hItem) delete pNode;
  return hItem;
}

// Other signalling kinds add no lines and still return TRUE; FALSE means a failed insertion, on
// which the caller drops the tree.
BOOL CTBMTreeView::_blAddLines(DWORD dwBoard, DWORD dwAttic, DWORD dwLines, DWORD dwSignalling) {
  if (dwSignalling != E1_SIGNALLING_EDSS1 && dwSignalling != E1_SIGNALLING_SS7) return TRUE;
  // The two signalling tabs reuse general page kinds, so a page kind has a meaning only together
  // with the node kind.
  TTab signalling = dwSignalling == E1_SIGNALLING_EDSS1 ? TTab{"EDSS1", BM_PAGE_SETTINGS} : TTab{"SS7", BM_PAGE_INFO};
  for (DWORD dwLine = 0; dwLine < dwLines; ++dwLine) {
    TBMTreeNode node = MakeNode(BM_NODE_E1_LINE, dwBoard, dwAttic, dwLine,
                                {{"Настройки потока E1", BM_PAGE_E1_SYNC}, signalling}, "Линия %d", dwLine);
    if (!_AddNode(m_aRows[dwBoard].ahAttic[dwAttic], IMAGE_E1_LINE, node)) return FALSE;
  }
  return TRUE;
}

// Adds nodes without looking for earlier ones, so blClearMezzanines must run between two calls or
// the mezzanines would appear twice.
BOOL CTBMTreeView::blFillMezzanines() {
  if (!m_hRoot) return FALSE;
  HTREEITEM hSelected = hGetSelection();
  DWORD dwCount = std::min<DWORD>(m_pDriver->dwGetBoardCount(), KORVET_CFG_BOARDS);
  for (DWORD dwBoard = 0; dwBoard < dwCount; ++dwBoard) {
    CTQuillMBoard* pBoard = m_pDriver->lpGetBoard(dwBoard);
    // A board that is not open keeps its own node but gets no mezzanines.
    if (!pBoard || !pBoard->blIsOpen()) continue;
    const TE1HardwareInfo& e1 = pBoard->GetE1HardwareInfo();
    // The board's answer decides how many nodes there are: at most two mezzanines of two lines.
    DWORD dwAttics = std::min(e1.dwAtticCount, E1_MAX_ATTICS);
    for (DWORD dwAttic = 0; dwAttic < dwAttics; ++dwAttic) {
      TBMTreeNode node = MakeNode(BM_NODE_ATTIC, dwBoard, dwAttic, 0, {{"Тип мезонина", BM_PAGE_SETTINGS}},
                                  "Мезонин E1 %02d", dwAttic);
      HTREEITEM hAttic = _AddNode(m_aRows[dwBoard].hBoard, IMAGE_ATTIC, node);
      // Must be saved before _blAddLines runs, because that reads the parent handle from here.
      m_aRows[dwBoard].ahAttic[dwAttic] = hAttic;
      DWORD dwLines = std::min(e1.dwE1LineCount[dwAttic], E1_MAX_TRUNKS_PER_ATTIC);
      if (!hAttic || !_blAddLines(dwBoard, dwAttic, dwLines, pBoard->GetProperties().dwE1Signalling)) {
        DeleteAllItems();
        m_hRoot = nullptr;
        std::fill(std::begin(m_aRows), std::end(m_aRows), TBoardRow{});
        return FALSE;
      }
    }
  }
  if (hSelected) blSelectItem(hSelected);
  return TRUE;
}

BOOL CTBMTreeView::blClearMezzanines() {
  for (TBoardRow& row : m_aRows) {
    for (HTREEITEM& hAttic : row.ahAttic) {
      // Deleting a mezzanine takes its line items with it, so no line handles are kept.
      if (hAttic) blDeleteItem(hAttic);
      hAttic = nullptr;
    }
  }
  // FALSE means that the selection had to be moved to the root; TRUE means it was there already or
  // there is no root.
  if (m_hRoot && hGetSelection() != m_hRoot) {
    blSelectItem(m_hRoot);
    return FALSE;
  }
  return TRUE;
}

DWORD CTBMTreeView::dwOnNotify(NMHDR* pHeader) {
  if (pHeader->idFrom != IDC_BM_TREE) return 0;
  auto* pNotice = reinterpret_cast<NMTREEVIEWW*>(pHeader);
  // For a delete this is the node of the item being removed; for a selection change it is the node
  // selected before.
  auto* pOld = reinterpret_cast<TBMTreeNode*>(pNotice->itemOld.lParam);
  if (pHeader->code == TVN_DELETEITEMW) {
    // The pages and the manager must let go of the node before it is deleted, or they would hold a
    // dangling pointer.
    SendMessageW(m_hManager, WM_COMMAND, ID_BM_CLEAR_PAGES, reinterpret_cast<LPARAM>(pOld));
    m_pManager->ForgetNode(pOld);
    delete pOld;
  } else if (pHeader->code == TVN_SELCHANGEDW) {
    // SendMessageW returns only when the message is handled, so the old pages are cleared before
    // the new node is shown.
    SendMessageW(m_hManager, WM_COMMAND, ID_BM_CLEAR_PAGES, reinterpret_cast<LPARAM>(pOld));
    SendMessageW(m_hManager, WM_COMMAND, ID_BM_SELECT_NODE, pNotice->itemNew.lParam);
  }
  return 0;
}
