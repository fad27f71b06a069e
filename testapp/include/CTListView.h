// CTListView: the main window's lines list, one row per global line (the row
// index is the global line). The poll thread writes its cells through the
// boards that hold it; rows, selection, widths and the pop-up menu belong to
// the GUI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gantrel.h>

#include <KorvetCfg.h>

class CTDriver;

// Columns of the lines list.
enum TLinesColumn : int {
  COL_LINE = 0,
  COL_SWITCHING = 1,
  COL_POLARITY = 2,
  COL_HOOK = 3,
  COL_SIGNAL = 4,
  COL_LEVEL = 5,
  COL_VOICE = 6,
  COL_VOX = 7,
  COL_ACCU = 8,
  COL_PULSE = 9,
  COL_DTMF = 10,
  COL_INCOMING = 11,
  COL_CALLER_ID = 12,
  COL_RECORDED = 13,
  COL_PLAYED = 14,
  COL_RECORD_FILE = 15,
  COL_PLAY_FILE = 16,
  COL_COUNT = 17,
};

class CTListView;

// The cell changes of one row, set in one step by Apply and when it ends. Changes keep their
// order; the caller applies them before it changes the row another way.
class CTRowUpdate {
 public:
  CTRowUpdate(CTListView* pList, int iRow) : m_pList(pList), m_iRow(iRow) {}
  ~CTRowUpdate() { Apply(); }
  CTRowUpdate(const CTRowUpdate&) = delete;
  CTRowUpdate& operator=(const CTRowUpdate&) = delete;

  // As CTListView::SetCell, ClearLine and DrawLevel.
  void SetCell(int iColumn, int iImage, const WCHAR* pwszText);
  void ClearLine();
  void DrawLevel(DWORD dwLevel);
  void Apply();

 private:
  struct TChange {
    int iColumn;
    std::optional<int> iImage;
    std::optional<std::u16string> text;
    std::optional<int> iLevel;
  };
  CTListView* m_pList;
  int m_iRow;
  std::vector<TChange> m_Changes;
};

class CTListView : public SWListView {
 public:
  // Insets from the main window's client edges.
  CTListView(SWObject* pParent, int iLeft, int iTop, int iRight, int iBottom);
  ~CTListView() override;  // dwClear

  DWORD dwOnCommand(DWORD dwId, LPARAM lParam) override;
  DWORD dwOnNotify(NMHDR* pHeader) override;

  void FillLines(CTDriver* pDriver);
  DWORD dwClear();
  // Any thread: image -1 is none; a null text leaves the text.
  void SetCell(int iRow, int iColumn, int iImage, const WCHAR* pwszText);
  void ClearLine(int iRow);
  void DrawLevel(int iRow, DWORD dwLevel);
  void UpdatePopupMenu();

  DWORD dwGetCurrentItem() const { return m_dwCurrentItem; }
  SWPopupMenu* lpGetPopupMenu() const { return m_pPopupMenu.get(); }

 private:
  void _KeepWidths();
  void _WidenForSamples();

  TColumnsCfg m_Widths = {};
  std::unique_ptr<SWPopupMenu> m_pPopupMenu;
  CTDriver* m_pDriver = nullptr;
  DWORD m_dwCurrentItem = 0;
};
