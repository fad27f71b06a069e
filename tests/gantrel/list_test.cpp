// The report list: columns from the string table, cells, selection notices and keys.
#include <gtest/gtest.h>

#include <thread>

#include <SWTest.h>

#include "test_resources.h"

namespace {

// Exercises the report list on a TestDialog: its cells, level bars, selection, keys and popup
// menu. SetUp creates the dialog, attaches a RecordingList to the template's list control and
// fills it with two columns and four equal rows. The list's notices come back to the list object
// itself, which keeps them as Notice records, while a command from the popup menu goes to the
// dialog. One test changes cells from a second thread.
struct Notice {
  UINT code;
  int item;
  UINT newState;
  WORD key;
  bool shift;
};

// A list that keeps the notices of its own control, as a program's list class does.
class RecordingList : public SWListView {
 public:
  explicit RecordingList(SWObject* pParent) : SWListView(nullptr, pParent, IDC_LIST, 8, 0x23, 0, 0, 0, 0) {}
  DWORD dwOnNotify(NMHDR* pHeader) override {
    // Keeps out notices that come from other windows, such as a child of the list.
    if (pHeader->hwndFrom != hGetWnd()) return 0;
    // Shift is read while the notice is being handled, as the key may be up again by the time a
    // test looks; a negative state means down. Item stays -1 for notices that name none.
    Notice notice{pHeader->code, -1, 0, 0, GetKeyState(VK_SHIFT) < 0};
    if (pHeader->code == LVN_ITEMCHANGED) {
      // The cast holds only for this code, just as the one below holds only for LVN_KEYDOWN.
      auto* change = reinterpret_cast<NMLISTVIEW*>(pHeader);
      notice.item = change->iItem;
      notice.newState = change->uNewState;
    }
    if (pHeader->code == LVN_KEYDOWN) notice.key = reinterpret_cast<NMLVKEYDOWN*>(pHeader)->wVKey;
    notices.push_back(notice);
    return 0;
  }
  std::vector<Notice> notices;
};

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestResources();
    dialog = std::make_unique<TestDialog>(nullptr, SWDLG_MODELESS);
    ASSERT_EQ(dialog->dwCreate(), 0u);
    list = std::make_unique<RecordingList>(dialog.get());
    // The string ids of the headings end with 0, so two columns are made.
    ASSERT_EQ(list->dwInitColumns(0, -1, IDS_COLUMN_LINE, IDS_COLUMN_STATE, 0), 0u);
    for (int row = 0; row < 4; ++row) list->iInsertItem(row, "FXS", 3);
  }
  void TearDown() override {
    // The list was given the dialog as its parent, so it is destroyed while that parent still
    // exists.
    list.reset();
    dialog.reset();
    SWTest::RunPosted();
  }
  std::unique_ptr<TestDialog> dialog;
  std::unique_ptr<RecordingList> list;
};

TEST_F(ListTest, CellsAreSetAndReadByItemAndColumn) {
  EXPECT_EQ(list->iGetColumnCount(), 2);
  EXPECT_EQ(list->dwGetItemCount(), 4u);
  list->SetSubItemText(2, 1, "FXS  [%d:%d]", 0, 2);
  list->SetSubItemImage(2, 1, 12);
  WCHAR text[32];
  list->iGetSubItemText(2, 1, text, 32);
  EXPECT_EQ(std::u16string(text), u"FXS  [0:2]");
  EXPECT_EQ(list->iGetSubItemImage(2, 1), 12);
  // Images belong to single cells: column 0 keeps the 3 it got on insertion while column 1 holds
  // 12.
  EXPECT_EQ(list->iGetSubItemImage(2, 0), 3);
  // Cells outside the list are ignored.
  list->SetSubItemText(9, 0, "x");
  list->SetSubItemText(0, 5, "x");
  // Reading outside the list gives 0 characters, and the two writes above change no count and
  // raise no error.
  EXPECT_EQ(list->iGetSubItemText(9, 0, text, 32), 0);
  // Rows below a deleted one move up with all their cells, so the text set in row 2 is now found
  // in row 1. Row numbers kept elsewhere must be adjusted in the same way.
  list->DeleteItem(0);
  list->iGetSubItemText(1, 1, text, 32);
  EXPECT_EQ(std::u16string(text), u"FXS  [0:2]");
}

TEST_F(ListTest, LevelBarsAndCellsAreSetFromAnotherThread) {
  std::thread poll([&] {
    for (int level = 0; level <= 15; ++level) list->SetSubItemLevel(1, 1, level);
    list->SetSubItemText(3, 0, "%s", "Busy");
    list->SetSubItemImage(3, 1, 5);
  });
  // The thread uses the list by reference and must have ended before the list is read. Level and
  // image are read back directly after that; the text is checked once posted work has run.
  poll.join();
  EXPECT_EQ(list->iGetSubItemLevel(1, 1), 15);
  EXPECT_EQ(list->iGetSubItemImage(3, 1), 5);
  EXPECT_TRUE(SWTest::RunPosted());
  WCHAR text[8];
  list->iGetSubItemText(3, 0, text, 8);
  EXPECT_EQ(std::u16string(text), u"Busy");
  // A cell that never got a level reports -1, which sets it apart from a level of 0.
  EXPECT_EQ(list->iGetSubItemLevel(0, 1), -1);
}

// A row update from another thread sets its cells in order; what it does not name stays, and
// one for a row the GUI thread has not inserted yet lands once the row is there.
TEST_F(ListTest, ARowsCellsAreSetInOneStepFromAnotherThread) {
  list->SetSubItemText(2, 1, "%s", "Idle");
  list->SetSubItemImage(2, 0, 7);
  std::thread poll([&] {
    list->SetSubItems(2, {{1, 4, u"Busy", std::nullopt},
                          {1, std::nullopt, u"DialTone", 9},
                          {0, std::nullopt, nullptr, 3},
                          {8, 1, u"no such column", std::nullopt}});
    list->iInsertItem(4, "FXO", 2);
    list->SetSubItems(4, {{1, 6, u"Ring", std::nullopt}});
  });
  poll.join();
  WCHAR text[16];
  list->iGetSubItemText(2, 1, text, 16);
  EXPECT_EQ(std::u16string(text), u"DialTone");
  EXPECT_EQ(list->iGetSubItemImage(2, 1), 4);
  EXPECT_EQ(list->iGetSubItemLevel(2, 1), 9);
  list->iGetSubItemText(2, 0, text, 16);
  EXPECT_EQ(std::u16string(text), u"FXS");
  EXPECT_EQ(list->iGetSubItemImage(2, 0), 7);
  EXPECT_EQ(list->iGetSubItemLevel(2, 0), 3);
  EXPECT_TRUE(SWTest::RunPosted());
  list->iGetSubItemText(4, 1, text, 16);
  EXPECT_EQ(std::u16string(text), u"Ring");
  EXPECT_EQ(list->iGetSubItemImage(4, 1), 6);
}

TEST_F(ListTest, SelectionChangesAreNotifiedToTheListObject) {
  list->SelectItem(1, TRUE);
  // Adds to the selection instead of replacing it, and the focus goes along to row 3.
  list->SelectItem(3, TRUE);
  EXPECT_EQ(list->dwGetSelectedCount(), 2u);
  // The search starts after the given row, so -1 includes row 0 and passing each result back walks
  // through the selection.
  EXPECT_EQ(list->iGetNextSelected(-1), 1);
  EXPECT_EQ(list->iGetNextSelected(1), 3);
  EXPECT_EQ(list->iGetFocusedItem(), 3);
  bool sawSelected1 = false;
  for (const Notice& n : list->notices) {
    // LVN_ITEMCHANGED also reports other state changes, such as focus, so the selected bit has to
    // be tested.
    if (n.code == LVN_ITEMCHANGED && n.item == 1 && (n.newState & LVIS_SELECTED)) sawSelected1 = true;
  }
  EXPECT_TRUE(sawSelected1);
  list->SelectAll();
  EXPECT_EQ(list->dwGetSelectedCount(), 4u);
  list->DeleteAllItems();
  EXPECT_EQ(list->dwGetSelectedCount(), 0u);
}

TEST_F(ListTest, KeysReachTheListWithTheirModifiers) {
  SWTest::PressKey(list->hGetWnd(), 'K', true, false);
  ASSERT_FALSE(list->notices.empty());
  EXPECT_EQ(list->notices.back().code, LVN_KEYDOWN);
  EXPECT_EQ(list->notices.back().key, 'K');
  EXPECT_TRUE(list->notices.back().shift);
}

TEST_F(ListTest, PopupMenuCommandGoesToItsParent) {
  // The row of zeros ends the table. A separator has command id 0 too, but its flags are not zero.
  static const SWPopupMenuRow kRows[] = {{MF_STRING, 40025, 18}, {MF_SEPARATOR, 0, 0}, {MF_STRING, 40027, 19}, {0, 0, 0}};
  SWPopupMenu popup(nullptr, dialog.get(), kRows);
  popup.EnableItem(40025, FALSE);
  std::vector<DWORD> offered;
  SWTest::SetPopupMenuHandler([&](const std::vector<DWORD>& commands) {
    offered = commands;
    // Returning 0 means that nothing was chosen.
    return commands.empty() ? 0 : commands.front();
  });
  list->TrackPopUpMenu(&popup);
  SWTest::SetPopupMenuHandler({});
  // Neither the disabled 40025 nor the separator is offered.
  EXPECT_EQ(offered, std::vector<DWORD>{40027});
  ASSERT_FALSE(dialog->m_Commands.empty());
  // The command goes to the parent given to the menu, the dialog, and not to the list that opened
  // it.
  EXPECT_EQ(dialog->m_Commands.back().dwId, 40027u);
}

}  // namespace
