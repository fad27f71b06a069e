// CTMainWindow: creation, start of the devices and closing.
#include <CTMainWindow.h>

#include <CTBoardErrorDialog.h>
#include <CTConfig.h>
#include <CTDriver.h>
#include <CTListView.h>
#include <CTMessages.h>
#include <KorvetIds.h>
#include <KorvetResources.h>

// Brings the program's main window up and takes it down. The device client is held from
// construction until dwOnCreate moves it into the driver; the controls are made after the driver
// has opened, and _StartDevices then starts the boards if the configuration asks for it. A
// successful start is announced by a posted command, which fills the list later. On closing, the
// dialogs go first, then the list, then the driver, because the earlier ones hold pointers to the
// later ones.
CTMainWindow::CTMainWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, HINSTANCE hResInstance, int nCmdShow,
                           DWORD dwReserved, std::unique_ptr<CTDeviceClient> pClient)
    : SWMainWindow(hInstance, hPrevInstance, hResInstance, nCmdShow, dwReserved), m_pClient(std::move(pClient)) {}

// Follows the same order as dwOnClose and covers the case where that did not run to its end. After
// a normal close the pointers are null and nothing happens.
CTMainWindow::~CTMainWindow() {
  _DestroyAllDialogs();
  if (m_pDriver) m_pDriver->SetListView(nullptr);
  m_pListView.reset();
  m_pDriver.reset();
}

DWORD CTMainWindow::dwOnCreate() {
  SetIcon(IDI_KORVET);
  SetCaption("%s", "Korvet");
  TWindowCfg window = {};
  {
    CTConfig config;
    if (config.dwGetConfigData(&window, CFG_SECTION_WINDOW, 0) != 0) {
      iShowMessage(hGetWnd(), hGetInstance(), u"CTMainWindow::dwGetConfigData", MSG_ERROR,
                   config.dwGetLastMessageId(), config.pwszGetFileName());
    }
  }
  m_iWidth = window.dwWidth;
  m_iHeight = window.dwHeight;

  m_pDriver = std::make_unique<CTDriver>(std::move(m_pClient));
  if (m_pDriver->dwOpen() != 0) {
    // Tells dwOnClose to skip the question and the saving of the window size.
    m_dwFatal = 1;
    TDriverFailure failure;
    // The failure is copied out before the driver that holds it is deleted.
    m_pDriver->GetLastFailure(&failure);
    iShowMessage(hGetWnd(), hGetInstance(), failure.wszMethod, MSG_ERROR, failure.dwMessageId, failure.dwError);
    m_pDriver.reset();
    PostMessage(WM_CLOSE, 0, 0);
    return 0;
  }

  int iScreenWidth = 0, iScreenHeight = 0;
  GetScreenSize(&iScreenWidth, &iScreenHeight);
  Show(FALSE);
  // Centres the window: 800 wide on a screen of 1920 gives a left edge of 560. It is hidden while
  // it moves.
  Move((iScreenWidth - m_iWidth) / 2, (iScreenHeight - m_iHeight) / 2, m_iWidth, m_iHeight);
  Show(TRUE);
  m_pMenu = std::make_unique<SWMenu>(hGetInstance(), this, IDM_MAIN);
  m_pToolBar = std::make_unique<CTToolBar>(this);
  m_pAccel = std::make_unique<SWAccel>(hGetInstance(), this, IDA_MAIN);
  m_pStatusBar = std::make_unique<CTStatusBar>(this);
  // The list fills the client area between the tool bar and the status bar.
  m_pListView = std::make_unique<CTListView>(this, 0, 0, 0, 0);
  // The list is still empty when _UpdateMenu runs next, so the line commands start disabled until
  // ID_DEVICES_STARTED is handled.
  _StartDevices();
  _UpdateMenu();
  return 0;
}

void CTMainWindow::_StartDevices() {
  CTConfig config;
  TDriverCfg driverCfg = {};
  auto fail = [&] {
    iShowMessage(hGetWnd(), hGetInstance(), u"CTMainWindow::_StartDevices.dwGetConfigData", MSG_ERROR,
                 config.dwGetLastMessageId(), config.pwszGetFileName());
  };
  if (config.dwGetConfigData(&driverCfg, CFG_SECTION_DRIVER, 0) != 0) return fail();
  DWORD dwFound = m_pDriver->dwGetBoardCount();
  if (!driverCfg.dwAutoStart || dwFound == 0) return;
  DWORD dwUsed = 0;
  auto pBoardCfg = std::make_unique<TBoardCfg>();
  for (DWORD i = 0; i < dwFound; ++i) {
    // One unreadable board section gives up the whole start, before any device is touched.
    if (config.dwGetConfigData(pBoardCfg.get(), CFG_SECTION_BOARD, i) != 0) return fail();
    // The comparison adds 1 for a board in use, so flags 1, 0, 1 give 2. Only zero matters below.
    dwUsed += pBoardCfg->dwUsed != 0;
  }
  if (dwUsed == 0) return;
  WCHAR wszCaption[256] = u"CTMainWindow::_StartDevices";
  if (m_pDriver->dwStart(wszCaption) == 0) {
    // Posted, so that the list is filled after the window's creation has finished.
    PostMessage(WM_COMMAND, ID_DEVICES_STARTED, 0);
    return;
  }
  // The program goes on with an empty lines list; the dialog tells why.
  CTBoardErrorDialog dialog(this, m_pDriver.get());
  dialog.dwCreate();
}

// Returns 0 to let the window close and -1 to keep it open.
DWORD CTMainWindow::dwOnClose() {
  if (m_dwFatal) return 0;
  if (iShowMessage(hGetWnd(), hGetInstance(), nullptr, MSG_QUESTION, IDS_CONFIRM_EXIT) != IDYES) {
    // Releases the button that ID_EXIT pressed.
    if (m_pToolBar) m_pToolBar->CheckButton(ID_EXIT, FALSE);
    _FocusList();
    return static_cast<DWORD>(-1);
  }
  _DestroyAllDialogs();
  int iWidth = 0, iHeight = 0;
  GetSize(&iWidth, &iHeight);
  // An empty size is not taken over; the size from creation is saved instead.
  if (iWidth > 0 && iHeight > 0) {
    m_iWidth = iWidth;
    m_iHeight = iHeight;
  }
  TWindowCfg window = {m_iWidth, m_iHeight};
  CTConfig config;
  DWORD dwError = config.dwPutConfigData(&window, CFG_SECTION_WINDOW, 0);
  // A failed save is shown but does not stop the closing.
  if (dwError != 0) {
    iShowMessage(hGetWnd(), hGetInstance(), u"dwPutConfigData", MSG_ERROR, config.dwGetLastMessageId(),
                 config.pwszGetFileName(), dwError);
  }
  // The poll writes to the list through the boards: they let it go before it is deleted.
  if (m_pDriver) m_pDriver->SetListView(nullptr);
  m_pListView.reset();
  m_pDriver.reset();
  return 0;
}

// Without a list, as after a failed start, the window itself takes the focus.
void CTMainWindow::_FocusList() {
  if (m_pListView) {
    m_pListView->SetFocus();
  } else {
    SetFocus();
  }
}
