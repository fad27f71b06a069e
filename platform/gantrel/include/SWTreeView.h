// SWTreeView: a tree of items with an image and a parameter each; SWTabControl:
// a tab strip whose tabs carry a parameter. Both work on the GUI thread. The tree
// tells its parent window of selection changes (TVN_SELCHANGEDW, with the old and
// new items) and of every deleted item (TVN_DELETEITEMW, children first); the tab
// strip of the operator's tab changes (TCN_SELCHANGE).
#pragma once

#include <memory>

#include <SWObject.h>

struct SWTreeItems;

class SWTreeView : public SWObject {
 public:
  // Takes the tree control dwId of the parent's template.
  SWTreeView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId);
  ~SWTreeView() override;  // deletes every item first
  void SetImageListBitmaps(HINSTANCE hInstance, DWORD dwFirstBitmapId, ...);  // ids..., 0
  HTREEITEM AddItem(HTREEITEM hParent, const char* pszText, int iImage, LPARAM lParam);  // hParent null: a root item
  HTREEITEM AddItemW(HTREEITEM hParent, const WCHAR* pwszText, int iImage, LPARAM lParam);
  HTREEITEM hGetSelection() const;
  BOOL blSelectItem(HTREEITEM hItem);
  BOOL blDeleteItem(HTREEITEM hItem);  // and its children
  void DeleteAllItems();
  LPARAM lGetItemParam(HTREEITEM hItem) const;
  int iGetItemText(HTREEITEM hItem, WCHAR* pwszText, int cch) const;
  HTREEITEM hGetChild(HTREEITEM hItem, int iChild) const;  // hItem null: the roots
  int iGetChildCount(HTREEITEM hItem) const;

 private:
  std::shared_ptr<SWTreeItems> m_pItems;
};

class SWTabControl : public SWObject {
 public:
  SWTabControl(HINSTANCE hInstance, SWObject* pParent, DWORD dwId);
  int iInsertItem(int iPosition, const char* pszText, LPARAM lParam);
  void DeleteAllItems();
  int iGetItemCount() const;
  int iGetCurSel() const;  // -1 without tabs
  void SetCurSel(int iPosition);  // no notification
  LPARAM lGetItemParam(int iPosition) const;
};
