// CTMainWindow: Korvet's one top-level window. It owns the CTDriver, the lines
// list, the menu, tool bar, accelerators and status bar, and the tables of
// open modeless dialogs; its command handler opens and closes the dialogs and
// runs the commands on the selected lines.
#pragma once

#include <memory>

#include <gantrel.h>

#include <CTDeviceClient.h>
#include <CTDriverTables.h>
#include <KorvetCfg.h>

class CTBoardManager;
class CTDriver;
class CTListView;
struct TTmsLoadInfo;

#define KORVET_MUTEX_NAME "TolvarQuillMXMultiLineTest"
#define KORVET_LINE_DIALOG_KINDS 15u
#define KORVET_GROUP_DIALOGS 10u
#define KORVET_STATUS_PARTS 18  // lines, current line, one per board

class CTToolBar : public SWToolBar {
 public:
  explicit CTToolBar(SWObject* pParent);
};

class CTStatusBar : public SWStatusBar {
 public:
  explicit CTStatusBar(SWObject* pParent);
  void ShowLineCount(int iLines);
  void ShowCurrentLine(int iLine);
  // "D%d: " and the load of each DSP; empty for a board that is not open.
  void ShowDspLoad(DWORD dwBoardIndex, const TTmsLoadInfo* pLoad);
  // In the board's part: the driver does not answer its poll, with the code.
  void ShowNoAnswer(DWORD dwBoardIndex, DWORD dwError);
};

class CTMainWindow : public SWMainWindow {
 public:
  // Without a device client the driver is reached through the Win32 layer.
  CTMainWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, HINSTANCE hResInstance, int nCmdShow, DWORD dwReserved,
               std::unique_ptr<CTDeviceClient> pClient = nullptr);
  ~CTMainWindow() override;

  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  DWORD dwOnCommand(DWORD dwId, LPARAM lParam) override;

  CTDriver* lpGetDriver() const { return m_pDriver.get(); }
  CTListView* lpGetListView() const { return m_pListView.get(); }
  SWMenu* lpGetMenu() const { return m_pMenu.get(); }
  CTToolBar* lpGetToolBar() const { return m_pToolBar.get(); }
  CTStatusBar* lpGetStatusBar() const { return m_pStatusBar.get(); }
  BOOL blIsFatal() const { return m_dwFatal; }
  DWORD dwGetCurrentLine() const { return m_dwCurrentLine; }
  // The open dialog of a kind, by its open command (null when none is open).
  SWDialog* lpGetLineDialog(DWORD dwOpenCommand, DWORD dwGlobalLine) const;
  SWDialog* lpGetGroupDialog(DWORD dwOpenCommand) const;
  CTBoardManager* lpGetBoardManager() const { return m_pBoardManager.get(); }  // while it runs

 private:
  void _StartDevices();
  void _UpdateMenu();
  void _OnVoiceCommand(DWORD dwId);  // playback and recording of the selected lines
  void _DestroyDialog(SWDialog*& pCell);
  void _DestroyAllDialogs();
  void _OpenLineDialog(DWORD dwKind);
  void _OpenGroupDialog(DWORD dwCell);
  void _StopDevicesView();
  void _FocusList();
  BOOL _blOnDialogCommand(DWORD dwId, LPARAM lParam);

  LONG m_iWidth = 800;
  LONG m_iHeight = 600;
  DWORD m_dwFatal = 0;
  std::unique_ptr<CTDeviceClient> m_pClient;
  std::unique_ptr<CTDriver> m_pDriver;
  DWORD m_dwCurrentLine = 0;
  std::unique_ptr<SWMenu> m_pMenu;
  std::unique_ptr<CTListView> m_pListView;
  std::unique_ptr<CTToolBar> m_pToolBar;
  std::unique_ptr<SWAccel> m_pAccel;
  std::unique_ptr<CTStatusBar> m_pStatusBar;
  std::unique_ptr<CTBoardManager> m_pBoardManager;
  // One dialog of each kind a line: the table spans every global line.
  SWDialog* m_apLineDialog[KORVET_LINE_DIALOG_KINDS][KORVET_GLOBAL_LINES] = {};
  SWDialog* m_apGroupDialog[KORVET_GROUP_DIALOGS] = {};
};

// The program: the single-instance guard, the main window and its message loop.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
