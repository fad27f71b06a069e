// The analogue interface of subscriber (FXS) and exchange (FXO, FXOM) lines:
// hook, flash and pulse timing, levels, DTMF timing, voltages, polarity and
// ring filtering, for one line or for the selected lines. Every change goes
// to the board as one whole record and, when accepted, into the line records.
#pragma once

#include <memory>
#include <vector>

#include <quill/line_records.h>

#include <CTLineSetupDialog.h>

enum : DWORD {
  IDD_FXS_HARD_PARAMS = 265,
  IDD_FXO_HARD_PARAMS = 266,
  IDS_GROUP_FXS_HARD = 263,
  IDS_GROUP_FXO_HARD = 264,
  IDC_HARD_APPLY = 11382,
  IDC_HARD_DEFAULTS = 11398,
};

// Levels of a signal of the given dB: RMS, peak and peak-to-peak volts.
double GetUrms(int iLevel);
double GetUp(int iLevel);
double GetUpp(int iLevel);

struct THardSlider;
struct THardRadios;

// The controls and working values of one hardware dialog, in slider units:
// times in 10 ms, levels in dB, DTMF and ring-filter times in ms.
class CTHardPanel {
 public:
  explicit CTHardPanel(BOOL blFxs);
  // Takes the working values from a line record.
  void Load(const TLineCfg& cfg);
  // Binds the dialog's controls to the working values and shows them.
  void Create(SWObject* pDialog);
  // A slider's move: shows its label and gives TRUE.
  BOOL blOnSlider(UINT uMsg, WPARAM wParam, LPARAM lParam);
  BOOL blIsRadio(DWORD dwId) const;
  // Moves the controls to the defaults; sends nothing.
  void Defaults();
  void BuildFxs(TFxsParameters* pParams, DWORD dwLine) const;
  void BuildFxo(TFxoParameters* pParams, DWORD dwLine) const;
  // The working values into a line record (times in ms).
  void Apply(TLineCfg* pCfg) const;

 private:
  void _ShowLabel(size_t i);
  int _iValue(size_t i) const { return static_cast<int>(m_adwValue[i]); }
  const THardSlider* m_pSliders;
  size_t m_nSliders;
  const THardRadios* m_pRadios;
  size_t m_nRadios;
  SWObject* m_pDialog = nullptr;
  DWORD m_adwValue[10] = {};
  DWORD m_adwRadio[4] = {};
  SWTrackBar* m_apSlider[10] = {};
  SWRadioButtonGroup* m_apRadio[4] = {};
  std::vector<std::unique_ptr<SWObject>> m_Controls;
};

class CTFxsHardParams : public CTLineSetupDialog {
 public:
  CTFxsHardParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  // Closes at once unless the line is FXS.
  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _dwSetFxsParams();
  CTHardPanel m_Panel{TRUE};
};

class CTFxoHardParams : public CTLineSetupDialog {
 public:
  CTFxoHardParams(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _dwSetFxoParams();
  CTHardPanel m_Panel{FALSE};
};

// The hardware dialog for the selected lines of some kinds: shows the first
// line's values and sends every change to each selected line of the kinds.
class CTGroupHardParams : public CTGroupSetupDialog {
 public:
  // Closes at once when no line of the kinds is selected.
  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  CTGroupHardParams(SWObject* pParent, DWORD dwDialogId, DWORD dwCloseCommand, DWORD dwKinds, DWORD dwCaptionId,
                    BOOL blFxs, CTListView* pList, CTDriver* pDriver);
  // Sends the working values to the selected lines.
  virtual void _Walk() = 0;
  CTHardPanel m_Panel;
  const DWORD m_dwKinds;

 private:
  const DWORD m_dwCaptionId;
};

class CTGroupFxsHardParams : public CTGroupHardParams {
 public:
  CTGroupFxsHardParams(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

 private:
  void _Walk() override;
};

class CTGroupFxoHardParams : public CTGroupHardParams {
 public:
  CTGroupFxoHardParams(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

 private:
  void _Walk() override;
};
