// The detector dialogs of one line: acoustic start and stop, VOX/VAD/DTMF,
// the exchange line's thresholds and the caller-number (AON) detector. Every
// change is shown and sent to the board at once.
#pragma once

#include <CTLineSetupDialog.h>

// Declares four dialogs that tune the detectors of one line, all built on CTLineSetupDialog with
// the same entry points. lpCreate takes a global line number and returns the dialog as its
// SWDialog base; dwOnCreate, dwOnCommand and dwMessageHandler override the base's handling of
// creation, control commands and window messages. The private methods split showing, enabling and
// sending, and share the slider pointers held as members. The free functions at the end turn a
// stored setting into label text or volts.
class CTDriver;

enum : DWORD {
  IDD_PHONE_PARAMS = 133,
  IDD_AON_PARAMS = 136,
  IDD_ACCU_PARAMS = 139,
  IDD_VV_PARAMS = 151,
};

class CTAccuParams : public CTLineSetupDialog {
 public:
  CTAccuParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  // Declaring this override hides the base's other dwOnCommand overloads by name, so the
  // using-declaration above must stay for them to be callable through this class.
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _Enable();
  void _Send();
  // Null until a control is assigned, so a message handled before that has no slider to read.
  SWTrackBar* m_pStartLevel = nullptr;
  SWTrackBar* m_pStopTime = nullptr;
};

class CTVVParams : public CTLineSetupDialog {
 public:
  CTVVParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _EnableVox();
  // Takes level and time as arguments and returns a DWORD, unlike the void _Send methods here, so
  // the caller can see the outcome.
  DWORD _dwSendVox(DWORD dwLevel, DWORD dwTime);
  void _OnSlider(SWTrackBar* pSlider);
  SWTrackBar* m_pVoxLevel = nullptr;
  SWTrackBar* m_pVoxTime = nullptr;
  SWTrackBar* m_pVad = nullptr;
  SWTrackBar* m_pDtmf = nullptr;
};

class CTPhoneParams : public CTLineSetupDialog {
 public:
  CTPhoneParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  // Only for FXOM and FXO lines.
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _EnableBreak();
  void _SendPhone();
  void _SendBreak();
  SWTrackBar* m_pOffHook = nullptr;
  SWTrackBar* m_pRing = nullptr;
  SWTrackBar* m_pBreak = nullptr;
};

class CTAonParams : public CTLineSetupDialog {
 public:
  CTAonParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  // Only for FXOM, FXO and H.100 lines.
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _EnableSliders(BOOL blEnable);
  void _Send();
  SWRadioButtonGroup* m_pMode = nullptr;
  // The empty braces null all four pointers; valid indexes are 0 to 3.
  SWTrackBar* m_apSlider[4] = {};
};

// Texts of the detector dialogs' labels.
const char* VoxTimeText(DWORD dwValue);         // "0.06" ... "5.5"
const char* DtmfSensitivityText(DWORD dwValue);  // "0" ... "-36"
// Gives a number where the two functions above give text, so the caller does the formatting.
int iOffHookVolts(DWORD dwValue);                // 10 ... 56
int iRingVolts(DWORD dwValue);                   // 40 ... 130
