// The mezzanine type page.
#include <CTTabAttic.h>

#include <BoardManagerIds.h>
#include <CTBoardProperties.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <quill/enums.h>

#include "BoardManagerTemplates.h"

namespace {

const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Информация о мезонине", 10, 8, 300, 20},
    {SWC_ICON, IDI_TAB_ATTIC, "216", 10, 34, 32, 32},
    {SWC_STATIC, 0, "Тип мезонина", 50, 40, 170, 20},
    {SWC_STATIC, IDC_ATTIC_KIND, "", 230, 40, 200, 20},
    {SWC_STATIC, 0, "Линий Е1", 50, 66, 170, 20},
    {SWC_STATIC, IDC_ATTIC_LINES, "", 230, 66, 200, 20},
    {SWC_STATIC, 0, "Всего тайм слотов", 50, 92, 170, 20},
    {SWC_STATIC, IDC_ATTIC_SLOTS, "", 230, 92, 200, 20},
    {SWC_STATIC, 0, "Сигнализация", 50, 118, 170, 20},
    {SWC_STATIC, IDC_ATTIC_SIGNALLING, "", 230, 118, 200, 20},
};

const SWDialogTemplate kDialog{IDD_TAB_ATTIC,    "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

constexpr DWORD kAtticKindMonitor30 = 135;

}  // namespace

void RegisterTabAtticDialog() { SWRegisterDialog(kDialog); }

CTTabAttic::CTTabAttic(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, TBoardCfg* pBoardCfg)
    : SWDialog(pManager->hGetInstance(), pManager, IDD_TAB_ATTIC, SWDLG_MODELESS),
      m_pDriver(pDriver),
      m_dwAttic(dwAttic),
      m_pBoard(pDriver->lpGetBoard(dwBoard)),
      m_pBoardCfg(pBoardCfg) {
  if (m_pBoard) m_E1HardwareInfo = m_pBoard->GetE1HardwareInfo();
}

DWORD CTTabAttic::dwOnCreate() {
  if (!m_pDriver->blIsRunning() || !m_pBoardCfg->dwUsed || !m_pBoard || m_dwAttic >= E1_MAX_ATTICS) return 0;
  const char* pszSlots = "30";
  switch (m_E1HardwareInfo.dwAtticKind[m_dwAttic]) {
    case E1_ATTIC_KIND_TWO_TRUNKS:
      SetItemText(IDC_ATTIC_KIND, "%s", "Terminal 60");
      pszSlots = "60";
      break;
    case E1_ATTIC_KIND_ONE_TRUNK:
      SetItemText(IDC_ATTIC_KIND, "%s", "Terminal 30");
      break;
    case kAtticKindMonitor30:
      SetItemText(IDC_ATTIC_KIND, "%s", "Monitor 30");
      break;
    default:
      SetItemText(IDC_ATTIC_KIND, "%s", "нет мезонина");
      return 0;
  }
  SetItemText(IDC_ATTIC_SLOTS, "%s", pszSlots);
  SetItemText(IDC_ATTIC_LINES, "%d", m_E1HardwareInfo.dwE1LineCount[m_dwAttic]);
  SetItemText(IDC_ATTIC_SIGNALLING, "%s", E1SignallingName(m_pBoard->GetProperties().dwE1Signalling, FALSE));
  return 0;
}
