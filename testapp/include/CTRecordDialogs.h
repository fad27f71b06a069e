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
  void _StoreChoices();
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

enum : DWORD { IDD_GROUP_RECORD = 235 };

// Record parameters, voice and oscillogram recording of the lines selected at
// the moment of each action; every changed record is written at once.
class CTGroupRecordDialog : public CTGroupSetupDialog {
 public:
  CTGroupRecordDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _StoreAll();
  void _StartStopRecording();
  void _StartStopOscillogram();
  void _ApplyGain();
  void _ApplyAgc();
  void _ApplyVox();
  void _ApplyDiskMode();
  template <typename TSend>
  void _Pass(const char* pszCaption, TSend send);

  DWORD m_dwRecordEnable = 0;
  DWORD m_dwCoder = 0;
  DWORD m_dwGain = 0;
  DWORD m_dwOscillogram = 0;
  DWORD m_adwLane[4] = {};
  DWORD m_dwAgcOn = 0;
  DWORD m_dwAgcRange = 0;
  DWORD m_dwAgcTime = 0;
  DWORD m_dwAgcThreshold = 0;
  DWORD m_dwVoxOn = 0;
  DWORD m_dwVoxLevel = 0;
  DWORD m_dwVoxTime = 0;
  DWORD m_dwDiskMode = 0;
  SWTrackBar* m_pGain = nullptr;
  SWTrackBar* m_pAgcRange = nullptr;
  SWTrackBar* m_pAgcTime = nullptr;
  SWTrackBar* m_pAgcThreshold = nullptr;
  SWTrackBar* m_pVoxLevel = nullptr;
  SWTrackBar* m_pVoxTime = nullptr;
  SWControlGroup* m_pAgcGroup = nullptr;
  SWControlGroup* m_pVoxGroup = nullptr;
};
