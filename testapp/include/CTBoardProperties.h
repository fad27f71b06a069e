// The board information page: what the running board and the driver report
// about it, as the page's creation found it.
#pragma once

#include <gantrel.h>

#include <KorvetCfg.h>

class CTDriver;
class CTQuillMBoard;

class CTBoardProperties : public SWDialog {
 public:
  CTBoardProperties(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, TBoardCfg* pBoardCfg);
  ~CTBoardProperties() override;
  DWORD dwOnCreate() override;
  SWInfoListView* lpGetList() const { return m_pList; }

 private:
  void _FillOpenRows();
  void _FillE1Rows();
  void _FillLineRows();

  CTDriver* m_pDriver;
  CTQuillMBoard* m_pBoard;
  SWInfoListView* m_pList = nullptr;
  DWORD m_dwBoard;
  TBoardCfg* m_pBoardCfg;
};

// Texts the board pages share: the model name by board type, the E1
// signalling name, the resource mode and the line kind names.
const char* BoardModelName(DWORD dwBoardType);
const char* E1SignallingName(DWORD dwSignalling, BOOL blCompact);
const char* ResourceModeName(DWORD dwMode);
const char* LineKindName(DWORD dwKind);
