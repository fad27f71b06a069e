// The mezzanine type page: the kind of an E1 mezzanine of a running board, its
// E1 line and time-slot counts and the board's E1 signalling.
#pragma once

#include <gantrel.h>

#include <quill/e1_records.h>

#include <KorvetCfg.h>

class CTDriver;
class CTQuillMBoard;

class CTTabAttic : public SWDialog {
 public:
  CTTabAttic(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, TBoardCfg* pBoardCfg);
  DWORD dwOnCreate() override;

 private:
  CTDriver* m_pDriver;
  DWORD m_dwAttic;
  CTQuillMBoard* m_pBoard;
  TBoardCfg* m_pBoardCfg;
  TE1HardwareInfo m_E1HardwareInfo = {};
};
