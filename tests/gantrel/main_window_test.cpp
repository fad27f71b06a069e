// The main window: creation, the close question, the message loop, menus, accelerators and tool bar.
#include <gtest/gtest.h>

#include <SWTest.h>

#include "test_resources.h"

namespace {

// Tests the top window of a program together with its menu, accelerators, tool bar and status bar,
// and the named mutex. TestMainWindow builds these parts in dwOnCreate, refuses its first close
// and records each command with its parameter. The tests post or trigger messages and then look at
// the record and at whether the window still exists. Those that create the window register the
// resources first, since the menu and accelerators are looked up by id.
class TestMainWindow : public SWMainWindow {
 public:
  TestMainWindow() : SWMainWindow(nullptr, nullptr, nullptr, 1, 0) {}
  DWORD dwOnCreate() override {
    SetCaption("%s", "Korvet");
    m_pMenu = std::make_unique<SWMenu>(nullptr, this, IDM_MAIN);
    m_pAccel = std::make_unique<SWAccel>(nullptr, this, IDA_MAIN);
    static const TBBUTTON kButtons[] = {
        {0, 40001, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, 0},
        {0, 0, 0, TBSTYLE_SEP, {}, 0, 0},
        {3, 40005, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, 0},
    };
    m_pToolBar = std::make_unique<SWToolBar>(nullptr, this, 124, 121, kButtons, 3, 0x800100);
    // Pairs of command id and string id, ended by 0: button 40001 takes string 12 as its tip.
    static const DWORD kTips[] = {40001, 12, 0};
    m_pToolBar->SetToolTipsTable(kTips);
    m_pStatus = std::make_unique<SWStatusBar>(nullptr, this, 127, 0x4000100);
    // Right edges of the three parts; -1 lets the last one reach to the end of the bar.
    static const int kEdges[] = {100, 200, -1};
    m_pStatus->SetParts(kEdges, 3);
    return 0;
  }
  DWORD dwOnClose() override {
    ++m_iCloses;
    // The counter is raised before the test, so the first close gives -1 and is refused, and later
    // ones give 0.
    return m_iCloses < 2 ? static_cast<DWORD>(-1) : 0;
  }
  DWORD dwOnCommand(DWORD dwId, LPARAM lParam) override {
    m_Commands.emplace_back(dwId, lParam);
    // Posts the close instead of destroying the window inside its own command handler, so
    // dwOnClose is still asked.
    if (dwId == 40005) PostMessage(WM_CLOSE, 0, 0);
    return 0;
  }
  int m_iCloses = 0;
  std::vector<std::pair<DWORD, LPARAM>> m_Commands;
  std::unique_ptr<SWMenu> m_pMenu;
  std::unique_ptr<SWAccel> m_pAccel;
  std::unique_ptr<SWToolBar> m_pToolBar;
  std::unique_ptr<SWStatusBar> m_pStatus;
};

TEST(MainWindow, CloseIsAskedAndTheLoopEndsWhenTheWindowGoes) {
  RegisterTestResources();
  TestMainWindow window;
  ASSERT_EQ(window.dwCreate(1, 0, 0), 0u);
  EXPECT_EQ(SWTest::Text(window.hGetWnd(), 0), "Korvet");
  // The first close is refused by dwOnClose; the second one ends the loop.
  window.PostMessage(WM_CLOSE, 0, 0);
  // Stands between the two closes to show that the loop goes on after a refusal. Its 12 must
  // arrive unchanged as the command's parameter.
  window.PostMessage(WM_COMMAND, 40007, 12);
  window.PostMessage(WM_CLOSE, 0, 0);
  EXPECT_EQ(window.dwDispatchLoop(), 0u);
  EXPECT_EQ(window.m_iCloses, 2);
  EXPECT_FALSE(window.blIsWindow());
  ASSERT_EQ(window.m_Commands.size(), 1u);
  EXPECT_EQ(window.m_Commands[0], (std::pair<DWORD, LPARAM>{40007, 12}));
}

TEST(MainWindow, MenuToolBarAndAcceleratorCommandsReachTheWindow) {
  RegisterTestResources();
  TestMainWindow window;
  ASSERT_EQ(window.dwCreate(1, 0, 0), 0u);
  HWND h = window.hGetWnd();
  SWTest::TriggerCommand(h, 40001);
  window.m_pMenu->EnableItem(40001, FALSE);
  window.m_pToolBar->EnableButton(40001, FALSE);
  EXPECT_FALSE(window.m_pMenu->blIsItemEnabled(40001));
  SWTest::TriggerCommand(h, 40001);  // every action of 40001 now disabled but the accelerator
  window.m_pToolBar->CheckButton(40005, TRUE);
  EXPECT_TRUE(window.m_pToolBar->blIsButtonChecked(40005));
  window.m_pStatus->SetPartText(1, "Выбрана линия: %d", 7);
  WCHAR text[32];
  window.m_pStatus->iGetPartText(1, text, 32);
  EXPECT_EQ(std::u16string(text), u"Выбрана линия: 7");
  ASSERT_GE(window.m_Commands.size(), 1u);
  EXPECT_EQ(window.m_Commands[0].first, 40001u);
  // Whether the second trigger adds a command is left open, so the count is not checked, only that
  // whatever was added is 40001.
  for (size_t i = 1; i < window.m_Commands.size(); ++i) {
    EXPECT_EQ(window.m_Commands[i].first, 40001u);  // the accelerator of Ctrl+O, not the later 40082
  }
  // Stands for a close already refused: dwOnClose raises it to 2 and lets dwClose succeed at the
  // first call.
  window.m_iCloses = 1;
  window.dwClose();
  EXPECT_FALSE(window.blIsWindow());
}

TEST(MainWindow, SecondOwnerOfANamedMutexIsRefused) {
  // The seed and the address of a local keep the name apart from that of another test run on the
  // same machine.
  std::string name = "QuillGantrelTest" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                     std::to_string(reinterpret_cast<uintptr_t>(&name));
  auto first = std::make_unique<SWMutex>(name.c_str());
  ASSERT_EQ(first->dwCreate(0), 0u);
  SWMutex second(name.c_str());
  // The name is still held by first, so creation fails with 183; once first is destroyed, a third
  // owner gets it.
  EXPECT_EQ(second.dwCreate(0), 183u);
  first.reset();
  SWMutex third(name.c_str());
  EXPECT_EQ(third.dwCreate(0), 0u);
  // A name that reads as a path must be turned down with an error.
  SWMutex bad("../escape");
  EXPECT_NE(bad.dwCreate(0), 0u);
}

}  // namespace
