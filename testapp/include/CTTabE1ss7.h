// The SS7 page of an E1 line: the line's SS7 settings as number edits, each
// change sent to the running board at once, and its connection monitoring mode.
#pragma once

#include <CTTabE1Dialog.h>

class CTTabE1ss7 : public CTTabE1Dialog {
 public:
  CTTabE1ss7(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine, TBoardCfg* pBoardCfg);
  DWORD dwOnCreate() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

 private:
  BOOL _blShowsSettings() const;
  void _ShowRecord();
  void _OnEdit(DWORD dwControlId);
  void _OnMonitorMode(DWORD dwControlId);
  void _SendParams();

  BOOL m_blShown = FALSE;
};
