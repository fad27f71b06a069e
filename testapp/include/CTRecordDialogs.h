// The record dialogs of one line: CTRecordParamsDialog arms and starts
// recording and chooses its coder, file, disk mode, gain and, on FXOM lines,
// the oscillogram and its lanes; CTAGCParams sets the line's record AGC.
#pragma once

#include <CTLineSetupDialog.h>

enum : DWORD {
  IDD_AGC_PARAMS = 143,
  IDD_RECORD_PARAMS = 209,
};

class CTRecordParamsDialog : public CTLineSetupDialog {
 public:
  CTRecordParamsDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;  // the file name edit is taken first
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _Enable();
  void _ShowGain();
  void _StoreAll();
  void _ReadFileName();
  void _ApplyRecord();
  void _ApplyOscillogram();
  void _ApplyDiskMode();
  void _ShowError(const char* pszCaption, DWORD dwMessageId, DWORD dwValue);
  SWRadioButtonGroup* m_pCoders = nullptr;
  SWControlGroup* m_pCodecGroup = nullptr;
  SWControlGroup* m_pLaneGroup = nullptr;
  SWTrackBar* m_pGain = nullptr;
};

class CTAGCParams : public CTLineSetupDialog {
 public:
  CTAGCParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _Apply();
  SWTrackBar* m_pRange = nullptr;
  SWTrackBar* m_pTime = nullptr;
  SWTrackBar* m_pThreshold = nullptr;
  SWControlGroup* m_pGroup = nullptr;
};

// Texts of the record gain and the AGC time, by field value 0..15.
const char* pszRecordGainText(DWORD dwGain);
const char* pszAgcTimeText(DWORD dwTime);
