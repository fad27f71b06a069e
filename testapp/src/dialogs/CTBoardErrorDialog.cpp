// The board error dialog, shown modal when the devices fail to start.
#include <CTBoardErrorDialog.h>

#include <CTDriver.h>
#include <KorvetIds.h>

#include <mutex>

namespace {

// The code and debug boxes are read-only edit fields, so their text can be selected; dwOnCreate
// fills both through their control ids.
const SWControlTemplate kControls[] = {
    {SWC_ICON, IDI_ERROR_CODE, "230", 10, 10, 32, 32},
    {SWC_STATIC, 0, "Системный код ошибки", 50, 10, 300, 20},
    {SWC_TEXTBOX, IDC_BOARD_ERROR_CODE, "", 50, 32, 440, 70, SWS_READONLY},
    {SWC_GROUPBOX, 0, "", 10, 112, 480, 2},
    {SWC_ICON, IDI_DEBUG_INFO, "232", 10, 124, 32, 32},
    {SWC_STATIC, 0, "Отладочная информация", 50, 124, 300, 20},
    {SWC_TEXTBOX, IDC_BOARD_ERROR_DEBUG, "", 50, 146, 440, 110, SWS_READONLY},
    {SWC_DEFBUTTON, IDOK, "OK", 400, 266, 90, 26},
};

const SWDialogTemplate kDialog{IDD_BOARD_ERROR, "Ошибка открытия платы", 500, 302, kControls};

}  // namespace

void RegisterBoardErrorDialog() {
  // Registers the template once however often this is called, also from several threads.
  static std::once_flag once;
  std::call_once(once, [] { SWRegisterDialog(kDialog); });
}

CTBoardErrorDialog::CTBoardErrorDialog(SWObject* pParent, CTDriver* pDriver)
    : SWDialog(pParent ? pParent->hGetInstance() : nullptr, pParent, IDD_BOARD_ERROR, SWDLG_MODAL),
      m_pDriver(pDriver) {}

DWORD CTBoardErrorDialog::dwOnCreate() {
  SetIcon(IDI_ERROR_CODE);
  TDriverFailure failure = {};
  m_pDriver->GetLastFailure(&failure);
  SetItemTextW(IDC_BOARD_ERROR_CODE, BoardErrorCodeText(failure.dwError).c_str());
  // Read again: the record says why the board did not open. When the read fails, the record the
  // start kept tells it still.
  TDebugData debug = {};
  if (m_pDriver->dwGetDebugData(&debug) != 0) m_pDriver->GetKeptDebugData(&debug);
  SetItemTextW(IDC_BOARD_ERROR_DEBUG, BoardErrorDebugText(debug).c_str());
  return 0;
}

// Only OK ends the dialog and returns 1. Any other control gives 0, meaning the command was not
// handled here.
DWORD CTBoardErrorDialog::dwOnCommand(HWND, DWORD dwControlId, HWND, DWORD) {
  if (dwControlId != IDOK) return 0;
  EndDialog(IDOK);
  return 1;
}
