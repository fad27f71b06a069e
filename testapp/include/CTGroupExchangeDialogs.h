// The group forms of the caller-number and exchange-line dialogs: one set of
// working values, sent on every change to each selected line of the dialog's
// kinds, whose record is written when it accepts.
#pragma once

#include <CTLineSetupDialog.h>

enum : DWORD {
  IDD_GROUP_FXO_PARAMS = 238,
  IDD_GROUP_FXOM_PARAMS = 239,
};

class CTGroupFxoParamsDialog : public CTGroupSetupDialog {
 public:
  CTGroupFxoParamsDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  // Closes at once when no FXO or FXOM line is selected.
  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _Show();
  void _AonWalk();
  void _VadWalk();
  DWORD m_dwMode = 0;
  DWORD m_adwAon[4] = {};  // amplitude, delay, duration, retries
  DWORD m_dwVad = 0;
  SWTrackBar* m_apAon[4] = {};
  SWTrackBar* m_pVad = nullptr;
};

class CTGroupFxomParamsDialog : public CTGroupSetupDialog {
 public:
  CTGroupFxomParamsDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  // Closes at once when no FXOM line is selected.
  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _Show();
  void _PhoneWalk(BOOL blRing);
  void _BreakWalk();
  void _PolarityWalk();
  DWORD m_dwOffHook = 0;
  DWORD m_dwRing = 0;
  DWORD m_dwBreakMode = 0;
  DWORD m_dwBreakThreshold = 0;
  DWORD m_dwPolarity = 0;
  SWTrackBar* m_pOffHook = nullptr;
  SWTrackBar* m_pRing = nullptr;
  SWTrackBar* m_pBreak = nullptr;
};
