// The EDSS1 page of an E1 line: the line's EDSS1 settings, applied to the
// running board at once, the T302 timer, and the restart of the E1 line.
#pragma once

#include <CTTabE1Dialog.h>

class CTTabE1EDSS1 : public CTTabE1Dialog {
 public:
  CTTabE1EDSS1(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine, TBoardCfg* pBoardCfg);
  ~CTTabE1EDSS1() override;
  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

  SWSetupListView* lpGetSetupList() const { return m_pSetupList; }

 private:
  void _FillSetupList();
  void _OnChoice(DWORD dwItemId);
  void _SendParams();
  void _Restart();
  void _ShowResetError(const char* pszFormat);

  SWSetupListView* m_pSetupList = nullptr;
  SWUpDown* m_pT302 = nullptr;
  DWORD m_dwShownMonitorMode = 0;  // the monitoring choice shown; the record keeps what the board took
};
