// The driver counters page: the driver's diagnostic record, refreshed every
// second on a worker thread while the page is shown.
#pragma once

#include <gantrel.h>

class CTDriver;
struct TDebugData;

class CTDebugListView : public SWInfoListView {
 public:
  CTDebugListView(SWObject* pParent, CTDriver* pDriver);
  ~CTDebugListView() override;  // the thread stops before the control goes

 private:
  static DWORD _RefreshProc(void* pContext);
  void _ShowValues(const TDebugData& data);

  CTDriver* m_pDriver;
  SWThread m_Thread;
};

class CTDriverDebug : public SWDialog {
 public:
  CTDriverDebug(SWObject* pManager, CTDriver* pDriver);
  ~CTDriverDebug() override;
  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  CTDebugListView* lpGetList() const { return m_pList; }

 private:
  CTDriver* m_pDriver;
  CTDebugListView* m_pList = nullptr;
};
