// The main window on a fake driver, on Qt's offscreen platform. Message boxes
// are answered by the test and recorded.
#pragma once

#include <SWTest.h>

#include <CTListView.h>
#include <CTMainWindow.h>
#include <KorvetIds.h>
#include <KorvetResources.h>

#include "korvet_fixture.h"

class TestWindow : public CTMainWindow {
 public:
  // A null client reaches the driver through the Win32 layer.
  explicit TestWindow(std::unique_ptr<CTDeviceClient> client)
      : CTMainWindow(nullptr, nullptr, nullptr, 1, 0, std::move(client)) {}
  DWORD dwOnCommand(DWORD dwId, LPARAM lParam) override {
    commands.emplace_back(dwId, lParam);
    if (onCommand) onCommand(dwId);
    return CTMainWindow::dwOnCommand(dwId, lParam);
  }
  bool Saw(DWORD dwId, LPARAM lParam) const {
    return std::find(commands.begin(), commands.end(), std::pair<DWORD, LPARAM>{dwId, lParam}) != commands.end();
  }
  std::vector<std::pair<DWORD, LPARAM>> commands;
  std::function<void(DWORD)> onCommand;  // runs before each command is handled
};

class WindowTest : public KorvetTest {
 protected:
  void SetUp() override {
    KorvetTest::SetUp();
    RegisterKorvetResources();
    SWTest::SetMessageBoxHandler([this](const SWTest::MessageBoxCall& call) {
      boxes.push_back(call);
      return (call.uType & MB_TYPEMASK) == MB_YESNO ? answer : IDOK;
    });
    // A modal dialog no test expects is recorded and closed, so that it cannot hold the test.
    SWTest::SetModalDialogHandler([this](HWND hDialog, DWORD dwDialogId) {
      modals.push_back(dwDialogId);
      SWTest::Close(hDialog);
    });
  }
  void TearDown() override {
    window.reset();
    SWTest::RunPosted();
    SWTest::SetMessageBoxHandler(nullptr);
    SWTest::SetModalDialogHandler(nullptr);
    KorvetTest::TearDown();
  }
  // Creates the main window and runs what its start posted.
  void Open() { Open(std::make_unique<FakeDevice>(fake)); }
  void Open(std::unique_ptr<CTDeviceClient> client) {
    window = std::make_unique<TestWindow>(std::move(client));
    ASSERT_EQ(window->dwCreate(1, 0, 0), 0u);
    ASSERT_TRUE(SWTest::RunPosted());
  }
  // Closes with the answer Yes and runs the loop until the window is gone.
  void CloseWindow() {
    answer = IDYES;
    window->PostMessage(WM_CLOSE, 0, 0);
    window->dwDispatchLoop();
  }
  std::string Cell(int row, int column) {
    WCHAR text[512];
    window->lpGetListView()->iGetSubItemText(row, column, text, 512);
    return Utf8(text);
  }
  int Image(int row, int column) { return window->lpGetListView()->iGetSubItemImage(row, column); }
  std::string Part(int part) {
    WCHAR text[256];
    window->lpGetStatusBar()->iGetPartText(part, text, 256);
    return Utf8(text);
  }
  // Selects exactly the rows given; the last one becomes the current line.
  void Select(std::initializer_list<DWORD> rows) {
    CTListView* list = window->lpGetListView();
    for (DWORD i = 0; i < list->dwGetItemCount(); ++i) list->SelectItem(static_cast<int>(i), FALSE);
    for (DWORD row : rows) list->SelectItem(static_cast<int>(row), TRUE);
    ASSERT_TRUE(SWTest::RunPosted());
  }
  // Opens a line's or a group's dialog by its command, as the operator does.
  HWND OpenLine(DWORD dwCommand, DWORD dwLine) {
    Select({dwLine});
    window->PostMessage(WM_COMMAND, dwCommand, 0);
    EXPECT_TRUE(SWTest::RunPosted());
    SWDialog* dialog = window->lpGetLineDialog(dwCommand, dwLine);
    return dialog ? dialog->hGetWnd() : nullptr;
  }
  HWND OpenGroup(DWORD dwCommand, std::initializer_list<DWORD> rows) {
    Select(rows);
    window->PostMessage(WM_COMMAND, dwCommand, 0);
    EXPECT_TRUE(SWTest::RunPosted());
    SWDialog* dialog = window->lpGetGroupDialog(dwCommand);
    return dialog ? dialog->hGetWnd() : nullptr;
  }
  static std::string Utf8(const WCHAR* text) {
    std::u16string wide(text);
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
  }

  std::unique_ptr<TestWindow> window;
  std::vector<SWTest::MessageBoxCall> boxes;
  std::vector<DWORD> modals;  // template ids of the modal dialogs closed unasked
  int answer = IDYES;
};
