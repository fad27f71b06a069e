// The DSP interface settings of one line: echo canceller with comfort noise,
// DTMF detector and suppression, and the exchange-tone detector of an H.100
// line. The controls work on copies; each accepted change is stored in the
// line's record, which is written at once.
#pragma once

#include <CTLineSetupDialog.h>

enum : DWORD { IDD_CHANNEL_PARAMS = 243 };

class CTChannelParams : public CTLineSetupDialog {
 public:
  CTChannelParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _EnableEcho();
  DWORD _dwSetEcParams();
  DWORD _SetDtmfDetector();
  DWORD _SetDtmfCancelMode();
  DWORD _dwSetATEDetectorParams();
  SWTrackBar* m_pThreshold = nullptr;
  SWTrackBar* m_pVolume = nullptr;
};
