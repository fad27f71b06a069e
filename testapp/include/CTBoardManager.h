// The board manager: the modal dialog from which the operator configures the
// installed boards and starts and stops the devices. A tree on the left shows
// the program, the boards, their E1 mezzanines and E1 lines; the tab strip on
// the right shows the pages of the selected node. The board manager keeps its
// own copies of the driver record and the 16 board records of Korvet.cfg; the
// pages edit these copies, written back before a start and at closing.
//
// Everything runs on the GUI thread inside the dialog's modal loop.
#pragma once

#include <memory>

#include <gantrel.h>

#include <KorvetCfg.h>

class CTDriver;
class CTBoardManager;

#define KORVET_BM_MAX_TABS 16

enum TBMNodeKind : DWORD {
  BM_NODE_ROOT = 0,
  BM_NODE_BOARD = 1,
  BM_NODE_ATTIC = 2,
  BM_NODE_E1_LINE = 3,
};

// Page kinds: the item parameter of a tab.
enum TBMPageKind : DWORD {
  BM_PAGE_E1_SYNC = 0,
  BM_PAGE_SETTINGS = 1,  // root: general settings; board: board parameters; mezzanine: its type; E1 line: EDSS1
  BM_PAGE_INFO = 2,      // board: information; E1 line: SS7
  BM_PAGE_DEBUG = 3,
};

// One tree item's node, held as the item's parameter; the tree frees it with the item.
struct TBMTreeNode {
  WCHAR wszText[128];
  DWORD dwKind;   // TBMNodeKind
  DWORD dwBoard;  // board index (kinds 1-3)
  DWORD dwAttic;  // mezzanine 0-1 (kinds 2, 3)
  DWORD dwLine;   // E1 line on the mezzanine (kind 3)
  DWORD dwTabCount;
  const char* apszTabName[KORVET_BM_MAX_TABS];
  DWORD dwTabKind[KORVET_BM_MAX_TABS];
  DWORD dwCurrentTab;
  SWDialog* lpPage;  // the page now shown for this node, or none
};

class CTBMTreeView : public SWTreeView {
 public:
  CTBMTreeView(CTBoardManager* pParent, CTDriver* pDriver);
  ~CTBMTreeView() override;  // every item goes first, each with its notice

  // Adds the mezzanine and E1 line nodes of the open boards; FALSE when a node could not be made.
  BOOL blFillMezzanines();
  // Removes them; 1 when the root was already selected, else the root becomes the selection.
  BOOL blClearMezzanines();
  DWORD dwOnNotify(NMHDR* pHeader) override;

 private:
  struct TBoardRow {
    HTREEITEM hBoard;
    HTREEITEM ahAttic[2];
  };
  HTREEITEM _AddNode(HTREEITEM hParent, int iImage, const TBMTreeNode& node);
  BOOL _blAddLines(DWORD dwBoard, DWORD dwAttic, DWORD dwLines, DWORD dwSignalling);

  CTBoardManager* m_pManager;
  HWND m_hManager;
  CTDriver* m_pDriver;
  HTREEITEM m_hRoot = nullptr;
  TBoardRow m_aRows[KORVET_CFG_BOARDS] = {};
};

class CTBoardManager : public SWDialog {
 public:
  CTBoardManager(SWObject* pParent, CTDriver* pDriver);
  ~CTBoardManager() override;

  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DWORD dwOnNotify(NMHDR* pHeader) override;

  // The tree lets go of a node it is about to free.
  void ForgetNode(const TBMTreeNode* pNode);

  CTDriver* lpGetDriver() const { return m_pDriver; }
  CTBMTreeView* lpGetTree() const { return m_pTree; }
  SWDialog* lpGetPage() const { return m_pCurrentNode ? m_pCurrentNode->lpPage : nullptr; }
  TDriverCfg* lpGetDriverCfg() { return &m_DriverCfg; }
  TBoardCfg* lpGetBoardCfg(DWORD dwBoard) { return &m_pBoardCfg[dwBoard % KORVET_CFG_BOARDS]; }

 private:
  void _UpdateButtons();
  DWORD _dwSaveConfig();
  void _Start();
  void _Stop();
  void _SelectNode(TBMTreeNode* pNode);
  void _CreatePage();
  SWDialog* _lpMakePage(DWORD dwPageKind);
  void _DestroyPage(TBMTreeNode* pNode);
  void _ClearPages(TBMTreeNode* pNode);
  void _ShowConfigError(const char16_t* pwszCaption, DWORD dwMessageId);

  HWND m_hParent;
  CTDriver* m_pDriver;
  CTBMTreeView* m_pTree = nullptr;
  TDriverCfg m_DriverCfg = {};
  std::unique_ptr<TBoardCfg[]> m_pBoardCfg;
  TBMTreeNode* m_pCurrentNode = nullptr;
  std::unique_ptr<SWTabControl> m_pTabs;
};

// Registers the board manager's dialogs, strings and bitmaps (with the program's other resources).
void RegisterBoardManagerResources();
