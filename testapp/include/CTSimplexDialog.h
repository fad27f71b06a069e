// The switching dialog of one line: the voice of another line (the source)
// is switched to this line, one way or both ways, and recorded in the
// driver's link table.
#pragma once

#include <CTLineSetupDialog.h>

enum : DWORD { IDD_SIMPLEX = 177 };

class CTLinkTable;

class CTSimplexDialog : public CTLineSetupDialog {
 public:
  CTSimplexDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

 private:
  BOOL _blIsCandidate(DWORD dwGlobalLine) const;
  void _Refresh();
  void _EnableSwitchControls(BOOL blEnable);
  DWORD _dwChosenFromList() const;
  void _OnSelection();
  DWORD _dwSwitch(DWORD dwSource, DWORD dwOn);
  void _Record(DWORD dwLine, DWORD dwSource, DWORD dwOn);

  SWObject* m_pParentObject;
  CTLinkTable* m_pLinks = nullptr;
  SWComboBox* m_pSources = nullptr;
  DWORD m_dwSource = 0;
  DWORD m_dwDuplex = 0;
  DWORD m_dwDirect = 0;
  DWORD m_dwSumOnRecord = 0;
  DWORD m_dwLineCount = 0;
};
