// The tone generator dialogs: CTPbxToneDialog drives the DSP generators of one
// line (a tone of a chosen frequency or one of eight exchange tones, and both
// generator levels); CTGroupGeneratorDialog does the same for the lines
// selected in the lines list.
#pragma once

#include <CTLineSetupDialog.h>
#include <SWThread.h>

// Declares two dialogs that share one set of tone settings but differ in their target. The
// single-line dialog is built for one global line number and holds a thread object beside its
// controls. The group dialog is built for a list view and keeps the step, levels, selection and
// code in members of its own, because no single line record stands behind it.
enum : DWORD {
  IDD_PBX_TONE = 165,
  IDD_GROUP_GENERATOR = 237,
};

class CTPbxToneDialog : public CTLineSetupDialog {
 public:
  CTPbxToneDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  ~CTPbxToneDialog() override;
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  // Overriding this one overload would hide the base class's other dwOnCommand overloads, which is
  // why the using declaration precedes it.
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DWORD dwOnClose() override;

 private:
  static DWORD _dwTick(void* pContext);
  BOOL _blVoicePossible();
  void _Enable();
  void _ReleaseExchangeBoxes();
  void _OnToneBox();
  void _OnExchangeBox(DWORD dwCode, DWORD dwId);
  void _StartExchangeTone(DWORD dwId, DWORD dwPrevious);
  void _StopExchangeTone();
  void _OnSelect(DWORD dwSelect);
  void _OnFrequency();
  // The member pointer names the record field that belongs to the slider, so one handler can serve
  // sliders of different fields. It accepts DWORD fields only; a signed LONG field such as iGainIn
  // does not convert.
  void _OnLevel(SWTrackBar* pSlider, DWORD TLineCfg::*pField);

  DWORD m_dwVoicePossible = 0;
  DWORD m_dwSelect = 0;
  SWThread m_Refresh;
  SWTrackBar* m_pFrequency = nullptr;
  SWTrackBar* m_pToneLevel = nullptr;
  SWTrackBar* m_pPbxLevel = nullptr;
};

class CTGroupGeneratorDialog : public CTGroupSetupDialog {
 public:
  CTGroupGeneratorDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowLabels();
  void _GroupTone();
  void _GroupExchangeTone();
  // The callable's type is a template parameter, so a lambda with captures can be passed without a
  // wrapper.
  template <typename TSend>
  void _EachVoiceLine(const char* pszAnalogueCaption, const char* pszE1Caption, TSend send);
  void _Store(DWORD TLineCfg::*pField, DWORD dwValue);
  void _SetLevels(BOOL blExchange);
  void _Apply();

  DWORD m_dwStep = 0;
  DWORD m_dwToneLevel = 0;
  DWORD m_dwPbxLevel = 0;
  DWORD m_dwSelect = 0;
  DWORD m_dwCode = 0;
  DWORD m_dwToneOn = 0;
  SWTrackBar* m_pFrequency = nullptr;
  SWTrackBar* m_pToneLevel = nullptr;
  SWTrackBar* m_pPbxLevel = nullptr;
};
