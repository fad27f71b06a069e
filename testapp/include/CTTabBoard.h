// The board parameters page: model, PCI resources, whether the board is used,
// its image and ISDNM parameter files and its load options, bound to the board
// manager's copies of the driver record and this board's record. Changes that
// decide the Start button or the H.100 master are posted to the board manager.
#pragma once

#include <gantrel.h>

#include <KorvetCfg.h>

class CTDriver;

class CTTabBoard : public SWDialog {
 public:
  CTTabBoard(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, TDriverCfg* pDriverCfg, TBoardCfg* pBoardCfg);
  ~CTTabBoard() override;
  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  SWSetupListView* lpGetSetupList() const { return m_pSetupList; }

 private:
  void _FillPciList();
  void _FillSetupList();
  void _EnableLoadSettings(BOOL blEnable);
  // Lets the operator pick a file into the field (256 characters); TRUE on OK.
  BOOL _blChooseFile(WCHAR* pwszField, DWORD dwFilterId, const char16_t* pwszPattern, DWORD dwTitleId,
                     const char16_t* pwszExtension);
  void _UpdateManager();
  void _ApplyIsdnmFile();

  CTDriver* m_pDriver;
  DWORD m_dwBoard;
  TDriverCfg* m_pDriverCfg;
  TBoardCfg* m_pBoardCfg;
  SWInfoListView* m_pPciList = nullptr;
  SWSetupListView* m_pSetupList = nullptr;
  OPENFILENAMEW m_OpenFile = {};
};
