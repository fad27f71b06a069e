// The board manager's kinds of control: tree, tab strip, setup list and information list.
#include <gtest/gtest.h>

#include <SWTest.h>

#include "test_resources.h"

namespace {

// Checks what a parent dialog is told by a tree, a tab strip, a setup list and an information
// list, and what it is not told. The fixture creates a PageDialog, and a test then puts a control
// object on one of the template's controls by its id. Operator actions come from SWTest helpers or
// Click and program changes from the object's own setters; the two are told apart by what lands in
// page.seen. The last test uses the page only as the owner of a file dialog.
struct Seen {
  UINT msg;
  DWORD id;
  DWORD code;
  LPARAM oldParam;
  LPARAM newParam;
};

class PageDialog : public SWDialog {
 public:
  PageDialog() : SWDialog(nullptr, nullptr, IDD_PAGE, SWDLG_MODELESS) {}
  DWORD dwOnCommand(HWND, DWORD dwId, HWND, DWORD dwCode) override {
    seen.push_back({WM_COMMAND, dwId, dwCode, 0, 0});
    // Copies the bound field at the moment of the command, so a test can prove it was written
    // first. The index matches that of seen only while no WM_NOTIFY has been recorded.
    fieldsAtCommand.push_back(noH100);
    return 1;
  }
  DWORD dwOnNotify(NMHDR* pHeader) override {
    Seen s{WM_NOTIFY, static_cast<DWORD>(pHeader->idFrom), pHeader->code, 0, 0};
    // Only these two codes are read as NMTREEVIEWW, since other notices carry other structures;
    // theirs keep 0 in both parameters.
    if (pHeader->code == TVN_SELCHANGEDW || pHeader->code == TVN_DELETEITEMW) {
      auto* tree = reinterpret_cast<NMTREEVIEWW*>(pHeader);
      s.oldParam = tree->itemOld.lParam;
      s.newParam = tree->itemNew.lParam;
    }
    seen.push_back(s);
    return 0;
  }
  std::vector<Seen> seen;
  std::vector<DWORD> fieldsAtCommand;
  DWORD noH100 = 0;
  // Starts at 1, so the radio button that stands for 1 must be shown checked without a click.
  DWORD dspType = 1;
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestResources();
    ASSERT_EQ(page.dwCreate(), 0u);
  }
  // Runs before the page member is destroyed, so work still posted by a test finds its dialog
  // alive.
  void TearDown() override { SWTest::RunPosted(); }
  PageDialog page;
};

TEST_F(ControlsTest, TreeTellsOfSelectionAndOfEveryDeletedItemChildrenFirst) {
  SWTreeView tree(nullptr, &page, 11191);
  HTREEITEM root = tree.AddItem(nullptr, "Korvet", 0, 100);
  HTREEITEM board = tree.AddItem(root, "Плата 00", 1, 101);
  HTREEITEM attic = tree.AddItem(board, "Мезонин E1 00", 3, 102);
  tree.AddItem(attic, "Линия 0", 4, 103);
  ASSERT_TRUE(tree.blSelectItem(root));
  ASSERT_TRUE(tree.blSelectItem(attic));
  EXPECT_EQ(tree.hGetSelection(), attic);
  EXPECT_EQ(tree.lGetItemParam(board), 101);
  EXPECT_EQ(tree.iGetChildCount(board), 1);
  // Drops the notices of the two selections above, leaving only those of the deletion.
  page.seen.clear();
  ASSERT_TRUE(tree.blDeleteItem(attic));
  std::vector<std::pair<DWORD, LPARAM>> deleted;
  bool selectionMovedFirst = false;
  for (const Seen& s : page.seen) {
    if (s.code == TVN_DELETEITEMW) deleted.emplace_back(s.code, s.oldParam);
    // Counts only while no delete notice has come: the selection must go from the doomed item
    // (102) to its parent (101) first.
    if (s.code == TVN_SELCHANGEDW && deleted.empty() && s.oldParam == 102 && s.newParam == 101) selectionMovedFirst = true;
  }
  EXPECT_TRUE(selectionMovedFirst);
  ASSERT_EQ(deleted.size(), 2u);
  // The child (103) is reported before its parent (102), so a handler can free its data from the
  // leaves up.
  EXPECT_EQ(deleted[0].second, 103);
  EXPECT_EQ(deleted[1].second, 102);
  EXPECT_EQ(tree.iGetChildCount(board), 0);
  EXPECT_EQ(tree.hGetSelection(), board);
}

TEST_F(ControlsTest, TabStripNotifiesOnlyTheOperatorsChange) {
  SWTabControl tabs(nullptr, &page, 11192);
  tabs.iInsertItem(0, "Параметры платы", 1);
  tabs.iInsertItem(1, "Информация", 2);
  // A selection set by the program adds nothing to seen, while SWTest::SetPos below acts as the
  // operator and adds exactly one TCN_SELCHANGE.
  tabs.SetCurSel(0);
  EXPECT_EQ(SWTest::Items(page.hGetWnd(), 11192), (std::vector<std::string>{"Параметры платы", "Информация"}));
  EXPECT_TRUE(page.seen.empty());
  SWTest::SetPos(page.hGetWnd(), 11192, 1);
  ASSERT_EQ(page.seen.size(), 1u);
  EXPECT_EQ(page.seen[0].code, TCN_SELCHANGE);
  EXPECT_EQ(tabs.iGetCurSel(), 1);
  EXPECT_EQ(tabs.lGetItemParam(1), 2);
  tabs.DeleteAllItems();
  EXPECT_EQ(tabs.iGetItemCount(), 0);
}

TEST_F(ControlsTest, SetupListWritesItsFieldsBeforeTellingTheParent) {
  SWSetupListView setup(nullptr, &page, 11385, 269);
  setup.AppendGroupCaption(272);
  setup.AppendCheckBox(273, 11245, &page.noH100);
  // With a null field the row keeps its own state, which dwIsChecked still reports.
  setup.AppendCheckBox("Мастер H100", 11240, nullptr);
  setup.AppendRadioButton("TMS6713", 11345, 1, 0, &page.dspType);
  // The number before the field pointer is the value the button stands for: dspType is 1, so 11346
  // shows checked, and a click on 11345 writes 0.
  setup.AppendRadioButton("TMS6412", 11346, 1, 1, &page.dspType);
  EXPECT_EQ(setup.dwIsChecked(11346), 1u);  // shown from its field
  EXPECT_EQ(setup.dwIsChecked(11345), 0u);
  setup.Click(11245);
  setup.Click(11345);
  // Two clicks give two commands; the radio button that loses its check sends none of its own.
  ASSERT_EQ(page.seen.size(), 2u);
  EXPECT_EQ(page.seen[0].id, 11245u);
  EXPECT_EQ(page.seen[0].code, 1u);  // the new state
  EXPECT_EQ(page.fieldsAtCommand[0], 1u);
  EXPECT_EQ(page.dspType, 0u);
  EXPECT_EQ(setup.dwIsChecked(11346), 0u);
  setup.SetCheckBox(11240, 1);
  // Uncheck writes the bound field back to 0 as well, though it sends no command.
  setup.Uncheck(11245);
  EXPECT_EQ(page.seen.size(), 2u);  // the program's changes notify nothing
  EXPECT_EQ(page.noH100, 0u);
  EXPECT_EQ(setup.dwIsChecked(11240), 1u);
  // Writing the field alone does not move the control; dwReload makes the rows take their state
  // from the fields again.
  page.dspType = 1;
  page.dwReload();
  EXPECT_EQ(setup.dwIsChecked(11346), 1u);
}

TEST_F(ControlsTest, InfoListRowsAreLabelAndValue) {
  SWInfoListView info(nullptr, &page, 11357, 48, 49);
  // Plain numbers are string table ids for label and value, and the result is the index of the new
  // row.
  EXPECT_EQ(info.AppendItem(52, 172), 0);
  EXPECT_EQ(info.AppendItem(52, "%04X (%d)", 0xD800, 256), 1);
  EXPECT_EQ(info.AppendItem("dwPack", "%08X", 0x1234u), 2);
  EXPECT_EQ(info.AppendItem2s("dwDrvError", ""), 3);
  // Replaces only the value of row 2, so its label is still dwPack at the end.
  info.SetItemInfo(2, "%08X", 0xABCDu);
  info.SizeColumnsToText();
  WCHAR text[32];
  info.iGetSubItemText(0, 1, text, 32);
  EXPECT_EQ(std::u16string(text), u"Quill-MX (PCI)");
  info.iGetSubItemText(1, 1, text, 32);
  EXPECT_EQ(std::u16string(text), u"D800 (256)");
  info.iGetSubItemText(2, 1, text, 32);
  EXPECT_EQ(std::u16string(text), u"0000ABCD");
  info.iGetSubItemText(2, 0, text, 32);
  EXPECT_EQ(std::u16string(text), u"dwPack");
}

TEST_F(ControlsTest, OpenFileDialogIsAnsweredByTheTestHandler) {
  std::vector<SWTest::OpenFileCall> calls;
  SWTest::SetOpenFileHandler([&](const SWTest::OpenFileCall& call) -> std::optional<std::string> {
    calls.push_back(call);
    // An empty optional stands for Cancel; the second call answers with a folder, which must fail
    // too because OFN_FILEMUSTEXIST is set.
    if (calls.size() == 1) return std::nullopt;
    return std::string("/tmp");  // a folder, not a file
  });
  WCHAR path[256] = u"old.bin";
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = page.hGetWnd();
  // Label and pattern each end in a null, and the literal's own terminator closes the list; the
  // handler sees the pair joined by a bar.
  request.lpstrFilter = u"Файлы BIN (*.BIN)\0*.bin\0";
  request.lpstrFile = path;
  request.nMaxFile = 256;
  request.lpstrTitle = u"Выбрать файл-загрузчик";
  request.lpstrDefExt = u"bin";
  request.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  EXPECT_FALSE(GetOpenFileNameW(&request));  // Cancel
  EXPECT_FALSE(GetOpenFileNameW(&request));  // must be an existing file
  // Neither failed call may touch the caller's buffer.
  EXPECT_EQ(std::u16string(path), u"old.bin");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].title, "Выбрать файл-загрузчик");
  EXPECT_EQ(calls[0].filter, "Файлы BIN (*.BIN)|*.bin");
  EXPECT_EQ(calls[0].defaultExt, "bin");
  // The handler holds a reference to the local calls, so it is removed before that goes out of
  // scope.
  SWTest::SetOpenFileHandler({});
}

// What the chooser's hook saw: messages and notification codes in order.
std::vector<std::string> g_HookSeen;

UINT_PTR ChooserHook(HWND hPage, UINT uMsg, WPARAM, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    g_HookSeen.push_back("init " + std::to_string(reinterpret_cast<OPENFILENAMEW*>(lParam)->lCustData));
  }
  if (uMsg != WM_NOTIFY) return 0;
  auto* notice = reinterpret_cast<OFNOTIFYW*>(lParam);
  if (notice->hdr.hwndFrom != GetParent(hPage)) return 0;
  if (notice->hdr.code == CDN_INITDONE) g_HookSeen.push_back("done");
  if (notice->hdr.code == CDN_SELCHANGE) {
    WCHAR small[4];
    LRESULT needed = SendMessageW(GetParent(hPage), CDM_GETFILEPATH, 4, reinterpret_cast<LPARAM>(small));
    WCHAR path[512];
    LRESULT copied = SendMessageW(GetParent(hPage), CDM_GETFILEPATH, 512, reinterpret_cast<LPARAM>(path));
    g_HookSeen.push_back("selected " + std::to_string(needed) + " " + std::to_string(copied));
    SetDlgItemTextW(hPage, IDC_CHOSEN, path);
  }
  return 0;
}

TEST_F(ControlsTest, TheChoosersHookPageShowsWhatTheOperatorSelects) {
  g_HookSeen.clear();
  HWND hPage = nullptr;
  std::string shown;
  SWTest::SetOpenFileHandler([&](const SWTest::OpenFileCall& call) -> std::optional<std::string> {
    hPage = call.hTemplate;
    call.select("/tmp/a.wav");
    shown = SWTest::Text(call.hTemplate, IDC_CHOSEN);
    return std::nullopt;
  });
  WCHAR path[256] = u"";
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = page.hGetWnd();
  request.lpstrFilter = u"Файлы WAV (*.WAV)\0*.wav\0";
  request.lpstrFile = path;
  request.nMaxFile = 256;
  request.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST;
  request.lCustData = 77;
  request.lpfnHook = ChooserHook;
  request.lpTemplateName = MAKEINTRESOURCEW(IDD_CHOOSER_PAGE);
  EXPECT_FALSE(GetOpenFileNameW(&request));
  SWTest::SetOpenFileHandler({});
  ASSERT_NE(hPage, nullptr);
  EXPECT_EQ(shown, "/tmp/a.wav");
  EXPECT_EQ(g_HookSeen, (std::vector<std::string>{"init 77", "done", "selected 11 11"}));
  EXPECT_FALSE(IsWindow(hPage)) << "the page goes with the chooser";
}

}  // namespace
