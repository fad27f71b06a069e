// SWListView: a report list addressed by item (row) and column. Cells may be
// set from any thread; rows, columns and the selection are changed on the GUI
// thread (calls from other threads are posted). The list tells its parent
// window of selection changes (LVN_ITEMCHANGED), keys (LVN_KEYDOWN), right
// clicks (NM_RCLICK) and column resizing (HDN_ENDTRACKW) through WM_NOTIFY.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <SWObject.h>

namespace gantrel {
class ListModel;
}
class SWPopupMenu;

// One cell's part of a row update (SWListView::SetSubItems); what is not given stays.
struct SWSubItem {
  int iColumn;
  std::optional<int> iImage;  // -1: none
  const WCHAR* pwszText;      // null: the text stays
  std::optional<int> iLevel;  // as SetSubItemLevel
};

class SWListView : public SWObject {
 public:
  // Takes the list control dwId of the parent's template, or creates one: in a
  // main window it fills the client area, elsewhere it is placed by the insets.
  SWListView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwStyle, DWORD dwExStyle, int iLeft, int iTop,
             int iRight, int iBottom);
  ~SWListView() override;

  void SetImageListBitmaps(DWORD dwFirstBitmapId, ...);  // bitmap ids..., 0; image n is the n-th
  // Columns titled by string ids..., 0; a width of -1 fits each header to its title.
  DWORD dwInitColumns(DWORD dwFormat, int iWidth, DWORD dwFirstTitleId, ...);
  void AddColumn(const char* pszTitle, int iWidth);
  int iGetColumnCount() const;
  void SetColumnWidth(int iColumn, int iWidth);  // LVSCW_AUTOSIZE_USEHEADER: fit the title; the last column fills
  int iGetColumnWidth(int iColumn) const;
  // The width of a text (UTF-8) in the list's font, without the cell's margins.
  int iGetStringWidth(const char* pszText) const;

  DWORD dwGetItemCount() const;
  int iInsertItem(int iItem, const char* pszText, int iImage);  // gives the row's index
  int iInsertItemW(int iItem, const WCHAR* pwszText, int iImage);
  void DeleteItem(int iItem);
  void DeleteAllItems();

  void SetSubItemText(int iItem, int iColumn, const char* pszFormat, ...);  // UTF-8
  void SetSubItemTextW(int iItem, int iColumn, const WCHAR* pwszText);
  void SetSubItemImage(int iItem, int iColumn, int iImage);  // -1: none
  // A bar of (cell width / 16) x level pixels from the cell's left edge; -1: none.
  void SetSubItemLevel(int iItem, int iColumn, int iLevel);
  int iGetSubItemLevel(int iItem, int iColumn) const;
  // Several cells of one row in one step, in order; from any thread, as the setters above.
  void SetSubItems(int iItem, const std::vector<SWSubItem>& items);
  int iGetSubItemText(int iItem, int iColumn, WCHAR* pwszBuffer, int cch) const;
  int iGetSubItemImage(int iItem, int iColumn) const;

  void SelectItem(int iItem, BOOL blSelect);  // also makes it the focused item
  void SelectAll();
  BOOL blIsSelected(int iItem) const;
  int iGetNextSelected(int iAfter) const;  // -1 starts at the first row; -1 when none follows
  DWORD dwGetSelectedCount() const;
  int iGetFocusedItem() const;

  // Shows the pop-up menu at the cursor; its command goes to the menu's parent.
  void TrackPopUpMenu(SWPopupMenu* pMenu);

 private:
  struct Shared;
  // Runs on the GUI thread while this list exists.
  void _Run(std::function<void(Shared&)> work);
  std::shared_ptr<Shared> m_pShared;
  gantrel::ListModel* m_pModel;
};
