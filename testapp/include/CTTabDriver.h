// The general settings page of the board manager's root: the driver version
// and the start options of the program, bound to the board manager's copy of
// the driver record (which the board manager saves).
#pragma once

#include <gantrel.h>

#include <KorvetCfg.h>

class CTDriver;

class CTTabDriver : public SWDialog {
 public:
  CTTabDriver(SWObject* pManager, CTDriver* pDriver, TDriverCfg* pDriverCfg);
  ~CTTabDriver() override;
  DWORD dwOnCreate() override;

 private:
  CTDriver* m_pDriver;
  TDriverCfg* m_pDriverCfg;
  SWSetupListView* m_pSetupList = nullptr;
};
