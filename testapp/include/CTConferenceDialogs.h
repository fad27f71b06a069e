// The conference dialogs: CTConferenceDialog joins one line to a board
// conference and sets its noise canceller; CTGroupConferenceDialog adds or
// removes the lines selected in the lines list. A line switched to another
// line, or listened to, joins no conference.
#pragma once

#include <CTLineSetupDialog.h>

enum : DWORD {
  IDD_CONFERENCE = 215,
  IDD_GROUP_CONFERENCE = 233,
};

class CTConferenceDialog : public CTLineSetupDialog {
 public:
  CTConferenceDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _OnJoin(DWORD dwOn);

  SWObject* m_pParentObject;
  DWORD m_dwConference = 0;
  SWComboBox* m_pList = nullptr;
  SWTrackBar* m_pTime = nullptr;
  SWTrackBar* m_pThreshold = nullptr;
};

class CTGroupConferenceDialog : public CTGroupSetupDialog {
 public:
  CTGroupConferenceDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _Fill();
  void _AddLines();
  void _Remove(BOOL blAll);

  DWORD m_dwConference = 0;
  SWComboBox* m_pNumbers = nullptr;
};
