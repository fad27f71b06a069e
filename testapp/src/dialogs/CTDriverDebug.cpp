// The driver counters page and its list, refreshed every second.
#include <CTDriverDebug.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>
#include <CTMessages.h>

#include <string>

#include "BoardManagerTemplates.h"

namespace {

// Shows the driver's debug counters as a two-column list on a child page. CTDriverDebug creates
// the list if the driver is running; the list's constructor reads the counters once, adds the rows
// and starts a worker. The worker calls _RefreshProc each second, which reads again and rewrites
// the values through _ShowValues. Closing the page deletes the list, whose destructor stops the
// worker.
const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Значения DEBUG драйвера", 10, 8, 300, 20},
    {SWC_LISTVIEW, IDC_DRIVER_DEBUG, "", 10, 32, 500, 358},
};

const SWDialogTemplate kDialog{IDD_DRIVER_DEBUG, "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

constexpr DWORD kRefreshMs = 1000;
constexpr int kPackWordsShown = 20;

// Row numbers in the order of the AppendItem2s calls in the list's constructor; a new row must go
// to the same place in both.
enum : int { ROW_IRQ, ROW_DEBUG, ROW_IDMA, ROW_PACK, ROW_LOAD_TRACE, ROW_PACK_WORDS, ROW_DRIVER_ERROR };

std::string PackWords(const TDebugData& data) {
  std::string text;
  char szWord[8];
  for (int i = 0; i < kPackWordsShown; ++i) {
    // Each word becomes four hex digits and a space, so 0x1F prints as "001F ".
    std::snprintf(szWord, sizeof szWord, "%04X ", data.lpwPack[i]);
    text += szWord;
  }
  return text;
}

}  // namespace

void RegisterDriverDebugDialog() { SWRegisterDialog(kDialog); }

CTDebugListView::CTDebugListView(SWObject* pParent, CTDriver* pDriver)
    : SWInfoListView(pParent->hGetInstance(), pParent, IDC_DRIVER_DEBUG, 72, 73), m_pDriver(pDriver) {
  TDebugData data = {};
  DWORD dwError = m_pDriver->dwGetDebugData(&data);
  if (dwError != 0) {
    iShowMessage(pParent->hGetWnd(), hGetInstance(), u"dwGetDebugData", MSG_ERROR, m_pDriver->dwGetLastMessageId(),
                 dwError);
    // A failed first read leaves the list without rows, so the worker is not started either.
    return;
  }
  AppendItem2s("dwIrqCount", "");
  AppendItem2s("dwDebug", "");
  AppendItem2s("dwIDMA (MAX dur.I/O)", "");
  AppendItem2s("dwPack", "");
  AppendItem2s("dwLoadTrace (MEAN dur.I/O)", "");
  AppendItem2s("lpwPack", "");
  AppendItem2s("dwDrvError", "");
  // Filled in before the columns are sized, so that the widths fit real values.
  _ShowValues(data);
  SizeColumnsToText();
  m_Thread.SetPeriod(kRefreshMs);
  m_Thread.SetContext(this);
  m_Thread.SetCallback(&CTDebugListView::_RefreshProc);
  m_Thread.dwStart();
}

// The worker uses this list through a plain pointer and must end before it goes.
CTDebugListView::~CTDebugListView() { m_Thread.Stop(); }

void CTDebugListView::_ShowValues(const TDebugData& data) {
  SetItemInfo(ROW_IRQ, "%d", data.dwIrqCount);
  SetItemInfo(ROW_DEBUG, "%d", data.dwDebug);
  SetItemInfo(ROW_IDMA, "%d", data.dwIDMA);
  SetItemInfo(ROW_PACK, "%08X", data.dwPack);
  SetItemInfo(ROW_LOAD_TRACE, "%d", data.dwLoadTrace);
  SetItemInfo(ROW_PACK_WORDS, "%s", PackWords(data).c_str());
}

DWORD CTDebugListView::_RefreshProc(void* pContext) {
  auto* pList = static_cast<CTDebugListView*>(pContext);
  TDebugData data = {};
  // A failed read keeps the last values on display, and the next period tries again.
  if (pList->m_pDriver->dwGetDebugData(&data) != 0) return 0;
  pList->_ShowValues(data);
  DWORD dwDriverError = 0;
  // If the error itself cannot be read, the row shows 00000000.
  if (pList->m_pDriver->drvQMXGetLastError(&dwDriverError) != 0) dwDriverError = 0;
  pList->SetItemInfo(ROW_DRIVER_ERROR, "%08X ", dwDriverError);
  return 0;
}

CTDriverDebug::CTDriverDebug(SWObject* pManager, CTDriver* pDriver)
    : SWDialog(pManager->hGetInstance(), pManager, IDD_DRIVER_DEBUG, SWDLG_MODELESS), m_pDriver(pDriver) {}

CTDriverDebug::~CTDriverDebug() { delete m_pList; }

DWORD CTDriverDebug::dwOnCreate() {
  if (!m_pDriver->blIsRunning()) {
    EnableItem(IDC_DRIVER_DEBUG, FALSE);
    return 1;
  }
  m_pList = new CTDebugListView(this, m_pDriver);
  return 0;
}

DWORD CTDriverDebug::dwOnClose() {
  delete m_pList;
  // Cleared so that the destructor's delete finds null and does not free the list twice.
  m_pList = nullptr;
  return 0;
}
