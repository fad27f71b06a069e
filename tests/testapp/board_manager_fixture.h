// The board manager run from the main window's command, as the operator opens
// it: the test's body acts inside the modal dialog, which then closes.
#pragma once

#include <BoardManagerIds.h>
#include <CTBoardManager.h>

#include <functional>

#include "window_fixture.h"

template <typename Base>
class BoardManagerFixture : public Base {
 protected:
  using Body = std::function<void(HWND, CTBoardManager&)>;

  // Board error dialogs shown inside are closed with OK and counted.
  void RunManager(const Body& body) {
    SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD dwDialogId) {
      if (dwDialogId == IDD_BOARD_ERROR) {
        ++errorDialogs;
        SWTest::Click(hDialog, IDOK);
        return;
      }
      if (dwDialogId != IDD_BOARD_MANAGER) return;
      body(hDialog, *this->window->lpGetBoardManager());
      SWTest::Click(hDialog, IDC_BM_CLOSE);
    });
    SWTest::TriggerCommand(this->window->hGetWnd(), ID_BOARD_MANAGER);
    SWTest::SetModalDialogHandler({});
  }
  static HTREEITEM Item(CTBoardManager& manager, std::initializer_list<int> path) {
    HTREEITEM item = nullptr;
    for (int i : path) item = manager.lpGetTree()->hGetChild(item, i);
    return item;
  }
  static std::string ItemText(CTBoardManager& manager, HTREEITEM item) {
    WCHAR text[128] = {};
    manager.lpGetTree()->iGetItemText(item, text, 128);
    std::u16string wide(text);
    std::string bytes(wide.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<size_t>(n));
    return bytes;
  }
  // The operator selects a node: the tree tells the board manager, which shows its tabs.
  static void Select(CTBoardManager& manager, std::initializer_list<int> path) {
    manager.lpGetTree()->blSelectItem(Item(manager, path));
  }
  static std::vector<std::string> Tabs(HWND hManager) { return SWTest::Items(hManager, IDC_BM_TABS); }

  int errorDialogs = 0;
};
