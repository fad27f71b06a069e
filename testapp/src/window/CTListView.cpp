// CTListView: the lines list.
#include <CTListView.h>

#include <CTConfig.h>
#include <CTDriver.h>
#include <CTMessages.h>
#include <CTQuillMBoard.h>
#include <KorvetIds.h>
#include <KorvetResources.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include "MenuRules.h"

namespace {

// Shows the telephone lines as rows, keeps the column widths in the configuration and turns keys,
// clicks and selection changes into commands posted to the parent window. FillLines makes the row
// index equal to the global line number, and the other methods rely on that when they address a
// cell or the current line. The driver pointer is borrowed: FillLines sets it and dwClear drops
// it, after which the pop-up menu is no longer adjusted. The widths live in m_Widths between the
// constructor, which loads them, and dwClear, which writes them back.
#define LVS_REPORT_SW 0x0008u
#define LVS_EX_LINES_SW 0x0023u

// Images by TLineKind, and the row label of each kind.
struct TKindLook {
  int iImage;
  const char* pszLabel;
};
constexpr TKindLook kKindLooks[] = {
    {0, "FXOM [%d:%d]"}, {1, "ACCU [%d:%d]"}, {0, "FXO  [%d:%d]"},  {3, "FXS  [%d:%d]"},
    {2, "E1TS [%d:%d]"}, {14, "E1MON[%d:%d]"}, {17, "ISDNM[%d:%d]"}, {20, "H.100[%d:%d]"},
};

std::u16string Label(DWORD dwKind, DWORD dwBoardIndex, DWORD dwGlobalLine) {
  char szLabel[64];
  std::snprintf(szLabel, sizeof(szLabel), dwKind < std::size(kKindLooks) ? kKindLooks[dwKind].pszLabel : "?    [%d:%d]",
                static_cast<int>(dwBoardIndex), static_cast<int>(dwGlobalLine));
  return std::u16string(szLabel, szLabel + std::char_traits<char>::length(szLabel));
}

// The widest texts the poll writes into a column; a fresh list makes its columns
// wide enough for them as well as for their titles.
struct TColumnSample {
  int iColumn;
  const char* pszText;
  BOOL blImage;  // the cell also shows an image
};
constexpr TColumnSample kColumnSamples[] = {
    {COL_LINE, "ISDNM[0:000]", TRUE},
    {COL_SWITCHING, "CN:00-TS:00", FALSE},
    {COL_SIGNAL, "BackRing", TRUE},
    {COL_INCOMING, "NotDefined", FALSE},
    {COL_CALLER_ID, "CPC:000 OrigNum:0000000000", FALSE},
};
constexpr int kCellMargins = 16;
constexpr int kImageWidth = 20;

}  // namespace

CTListView::CTListView(SWObject* pParent, int iLeft, int iTop, int iRight, int iBottom)
    : SWListView(pParent ? pParent->hGetInstance() : nullptr, pParent, IDC_LINES, LVS_REPORT_SW, LVS_EX_LINES_SW,
                 iLeft, iTop, iRight, iBottom) {
  SetImageListBitmaps(147, 153, 157, 167, 161, 171, 173, 175, 178, 180, 179, 214, 217, 193, 197, 222, 221, 227, 228,
                      268, 11386, 0);
  dwInitColumns(0, -1, 18, 146, 142, 19, 31, 85, 20, 21, 23, 77, 24, 25, 26, 27, 28, 29, 30, 0);
  CTConfig config;
  if (config.dwGetConfigData(&m_Widths, CFG_SECTION_COLUMNS, 0) != 0) {
    iShowMessage(hGetParentWnd(), hGetInstance(), u"CTConfig::dwGetConfigData", MSG_ERROR, config.dwGetLastMessageId(),
                 config.pwszGetFileName());
  }
  if (m_Widths.dwColumnWidth[0] == 0 && m_Widths.dwColumnWidth[1] == 0) {
    for (int i = 0; i < COL_COUNT; ++i) SetColumnWidth(i, LVSCW_AUTOSIZE_USEHEADER);
    _KeepWidths();
    _WidenForSamples();
  }
  for (int i = 0; i < COL_COUNT - 1; ++i) SetColumnWidth(i, static_cast<int>(m_Widths.dwColumnWidth[i]));
  SetColumnWidth(COL_COUNT - 1, LVSCW_AUTOSIZE_USEHEADER);
  m_pPopupMenu = std::make_unique<SWPopupMenu>(hGetInstance(), pParent, g_aLinesPopupMenu);
  SetFocus();
}

CTListView::~CTListView() { dwClear(); }

void CTListView::_WidenForSamples() {
  for (const TColumnSample& sample : kColumnSamples) {
    const int iWidth = iGetStringWidth(sample.pszText) + kCellMargins + (sample.blImage ? kImageWidth : 0);
    DWORD& dwWidth = m_Widths.dwColumnWidth[sample.iColumn];
    dwWidth = std::max(dwWidth, static_cast<DWORD>(iWidth));
  }
}

// Copies the widths to memory only; dwClear does the writing.
void CTListView::_KeepWidths() {
  for (int i = 0; i < COL_COUNT; ++i) m_Widths.dwColumnWidth[i] = static_cast<DWORD>(iGetColumnWidth(i));
}

void CTListView::FillLines(CTDriver* pDriver) {
  m_pDriver = pDriver;
  DeleteAllItems();
  DWORD dwRows = 0;
  for (DWORD dwLine = 0; dwLine < pDriver->dwGetLineCount(); ++dwLine, ++dwRows) {
    DWORD dwLocal = 0;
    // The first line without a board ends the filling, so dwRows counts the rows really inserted.
    // dwLocal receives the line's number within its board.
    CTQuillMBoard* pBoard = pDriver->lpGetBoardByLine(dwLine, &dwLocal);
    if (!pBoard) break;
    DWORD dwKind = pBoard->dwGetLineKind(dwLocal);
    int iImage = dwKind < std::size(kKindLooks) ? kKindLooks[dwKind].iImage : -1;
    iInsertItemW(static_cast<int>(dwLine), Label(dwKind, pBoard->dwGetBoardIndex(), dwLine).c_str(), iImage);
  }
  if (dwRows > 0) {
    SelectItem(0, TRUE);
    m_dwCurrentItem = 0;
  }
  // Runs up to dwRows and not to the driver's line count: a board was found for each of these
  // lines in the first loop, so the pointer is used here without a test.
  for (DWORD dwLine = 0; dwLine < dwRows; ++dwLine) {
    DWORD dwLocal = 0;
    CTQuillMBoard* pBoard = pDriver->lpGetBoardByLine(dwLine, &dwLocal);
    auto pConfig = std::make_unique<TLineCfg>();
    pBoard->GetLineConfig(dwLocal, pConfig.get());
    if (pConfig->wszPlayFile[0]) SetCell(static_cast<int>(dwLine), COL_PLAY_FILE, -1, pConfig->wszPlayFile);
    if (pConfig->wszRecordFile[0]) SetCell(static_cast<int>(dwLine), COL_RECORD_FILE, -1, pConfig->wszRecordFile);
  }
}

DWORD CTListView::dwClear() {
  m_pDriver = nullptr;
  // Widths can be read only while the window exists; otherwise the last kept ones are written.
  if (blIsWindow()) _KeepWidths();
  DeleteAllItems();
  CTConfig config;
  DWORD dwError = config.dwPutConfigData(&m_Widths, CFG_SECTION_COLUMNS, 0);
  if (dwError != 0) {
    iShowMessage(hGetParentWnd(), hGetInstance(), u"dwPutConfigData", MSG_ERROR, config.dwGetLastMessageId(),
                 config.pwszGetFileName(), dwError);
  }
  return dwError;
}

void CTListView::SetCell(int iRow, int iColumn, int iImage, const WCHAR* pwszText) {
  CTRowUpdate(this, iRow).SetCell(iColumn, iImage, pwszText);
}

void CTListView::ClearLine(int iRow) { CTRowUpdate(this, iRow).ClearLine(); }

void CTListView::DrawLevel(int iRow, DWORD dwLevel) { CTRowUpdate(this, iRow).DrawLevel(dwLevel); }

void CTRowUpdate::SetCell(int iColumn, int iImage, const WCHAR* pwszText) {
  m_Changes.push_back({iColumn, iImage, pwszText ? std::optional<std::u16string>(pwszText) : std::nullopt, {}});
}

void CTRowUpdate::ClearLine() {
  SetCell(COL_SWITCHING, -1, u"");
  for (int iColumn = COL_HOOK; iColumn <= COL_CALLER_ID; ++iColumn) SetCell(iColumn, -1, u"");
}

// The level bar is kept in the cell and drawn by the list, from any thread.
void CTRowUpdate::DrawLevel(DWORD dwLevel) {
  m_Changes.push_back({COL_LEVEL, {}, {}, static_cast<int>(std::min<DWORD>(dwLevel, 15))});
}

void CTRowUpdate::Apply() {
  if (m_Changes.empty()) return;
  std::vector<SWSubItem> items;
  items.reserve(m_Changes.size());
  for (const TChange& change : m_Changes) {
    items.push_back({change.iColumn, change.iImage, change.text ? change.text->c_str() : nullptr, change.iLevel});
  }
  m_pList->SetSubItems(m_iRow, items);
  m_Changes.clear();
}

DWORD CTListView::dwOnCommand(DWORD dwId, LPARAM lParam) {
  if (dwId != ID_CONNECT) return 0;
  PostMessageToParent(WM_COMMAND, dwId, lParam);
  return 1;
}

DWORD CTListView::dwOnNotify(NMHDR* pHeader) {
  SWListView::dwOnNotify(pHeader);
  if (!pHeader || pHeader->hwndFrom != hGetWnd()) return 0;
  switch (pHeader->code) {
    case LVN_KEYDOWN: {
      WORD wKey = reinterpret_cast<NMLVKEYDOWN*>(pHeader)->wVKey;
      // GetKeyState is negative while the key is held down. Letter keys have the codes of their
      // capital letters, so wKey compares directly with 'A'.
      if (GetKeyState(VK_CONTROL) < 0 && wKey == 'A') {
        SelectAll();
      } else if (GetKeyState(VK_SHIFT) < 0) {
        static constexpr struct {
          WORD wKey;
          DWORD dwCommand;
        } kShiftKeys[] = {{'K', ID_GROUP_CONFERENCE}, {'N', ID_GROUP_CONNECT}, {'P', ID_GROUP_PLAY}, {'R', ID_GROUP_RECORD}};
        for (const auto& key : kShiftKeys) {
          if (key.wKey == wKey) PostMessageToParent(WM_COMMAND, key.dwCommand, 0);
        }
      }
      return 0;
    }
    case LVN_ITEMCHANGED: {
      auto* pChange = reinterpret_cast<NMLISTVIEW*>(pHeader);
      // Reacts only when a row goes from unselected to selected, so losing the selection or moving
      // the focus posts nothing. A negative iItem names no single row and is skipped.
      if (pChange->iItem >= 0 && (pChange->uNewState & LVIS_SELECTED) && !(pChange->uOldState & LVIS_SELECTED)) {
        m_dwCurrentItem = static_cast<DWORD>(pChange->iItem);
        PostMessageToParent(WM_COMMAND, ID_CURRENT_LINE, pChange->iItem);
      }
      return 0;
    }
    case NM_RCLICK:
      // The items are set just before the menu appears, so they match the line's state at that
      // moment.
      UpdatePopupMenu();
      TrackPopUpMenu(m_pPopupMenu.get());
      return 0;
    case HDN_ENDTRACKW:
      _KeepWidths();
      return 0;
    default:
      return 0;
  }
}

void CTListView::UpdatePopupMenu() {
  DWORD dwLine = 0;
  if (!m_pDriver || !m_pDriver->lpGetBoardByLine(m_dwCurrentItem, &dwLine)) return;
  // Enabled before the rules run, so that a rule for this item would have the last word.
  m_pPopupMenu->EnableItem(static_cast<DWORD>(ID_CONNECT), TRUE);
  ApplyLineMenuRules(m_pPopupMenu.get(), g_aPopupMenuRules, g_nPopupMenuRules, m_pDriver, m_dwCurrentItem);
}
