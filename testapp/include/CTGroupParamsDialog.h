// Echo canceller with comfort noise, DTMF detector and suppression, and the
// acoustic start and stop of the selected lines. Echo and DTMF results are
// marked in the lines list; acoustic-start refusals are shown one box a line.
#pragma once

#include <vector>

#include <CTLineSetupDialog.h>

enum : DWORD { IDD_GROUP_PARAMS = 234, IDI_LIST_ERROR = 19 };

class CTGroupParamsDialog : public CTGroupSetupDialog {
 public:
  CTGroupParamsDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _EnableEcho();
  void _ShowAccu();
  void _ShowNoise();
  void _Echo();
  // Both DTMF requests mark column 10; the suppression pass keeps the marks of the lines in
  // pRefused, those whose detector request of the same action was refused.
  void _DtmfDetector(std::vector<DWORD>* pRefused = nullptr);
  void _DtmfSuppression(const std::vector<DWORD>& refused = {});
  void _Accu();
  DWORD m_dwEcho = 0;
  DWORD m_dwResidual = 0;
  DWORD m_dwDtmfDetector = 0;
  DWORD m_dwDtmfSuppression = 0;
  DWORD m_dwAccuOn = 0;
  DWORD m_dwAccuStartLevel = 0;
  DWORD m_dwAccuStopTime = 0;
  DWORD m_dwNoiseThreshold = 0;
  LONG m_iNoiseVolume = 0;
  DWORD m_dwNoiseType = 0;
  SWCheckBox* m_pAccuOn = nullptr;
  SWTrackBar* m_pStartLevel = nullptr;
  SWTrackBar* m_pStopTime = nullptr;
  SWTrackBar* m_pThreshold = nullptr;
  SWTrackBar* m_pVolume = nullptr;
};
