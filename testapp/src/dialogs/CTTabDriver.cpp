// The general settings page.
#include <CTTabDriver.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>

#include "BoardManagerTemplates.h"

namespace {

const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Общие настройки", 10, 8, 300, 20},
    {SWC_ICON, IDI_TAB_DRIVER, "213", 10, 34, 32, 32},
    {SWC_STATIC, 0, "Версия драйвера", 50, 40, 150, 20},
    {SWC_STATIC, IDC_DRIVER_VERSION, "", 210, 40, 200, 20},
    {SWC_LISTVIEW, IDC_DRIVER_SETUP, "", 10, 76, 500, 310},
};

const SWDialogTemplate kDialog{IDD_TAB_DRIVER, "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

}  // namespace

void RegisterTabDriverDialog() { SWRegisterDialog(kDialog); }

CTTabDriver::CTTabDriver(SWObject* pManager, CTDriver* pDriver, TDriverCfg* pDriverCfg)
    : SWDialog(pManager->hGetInstance(), pManager, IDD_TAB_DRIVER, SWDLG_MODELESS),
      m_pDriver(pDriver),
      m_pDriverCfg(pDriverCfg) {}

CTTabDriver::~CTTabDriver() { delete m_pSetupList; }

DWORD CTTabDriver::dwOnCreate() {
  const TDriverVersion& version = m_pDriver->GetDriverVersion();
  SetItemText(IDC_DRIVER_VERSION, "%d.%d.%d.%d", version.dwMajor, version.dwMinor, version.dwBuild, version.dwRevision);
  m_pSetupList = new SWSetupListView(hGetInstance(), this, IDC_DRIVER_SETUP, 269);
  m_pSetupList->AppendGroupCaption(5u);
  m_pSetupList->AppendCheckBox(4u, IDC_AUTO_START, &m_pDriverCfg->dwAutoStart);
  return 0;
}
