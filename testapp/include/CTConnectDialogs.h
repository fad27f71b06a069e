// The connect dialogs: CTConnectDialog sets up and tears down calls on one
// line (hook, dialling, ring with caller ID, lock, flash, line breaks, E1
// release and restart); CTGroupConnectDialog hooks, dials and rings the lines
// selected in the lines list and keeps their dialling settings.
#pragma once

#include <atomic>

#include <CTLineSetupDialog.h>
#include <SWThread.h>

#include <quill/line_records.h>

enum : DWORD {
  IDD_CONNECT = 212,
  IDD_GROUP_CONNECT = 231,
};

// Fills a ring record with caller ID (the handle is the board's to put in):
// cadence 1, the local time as MMDDhhmm, the number in the OEM code page (20
// characters for SDMF, 10 for MDMF) or its absence code reason + 1, and for
// MDMF the name (15 characters) or its absence code.
void FillCallerIdRing(TCallerIdRingParams* pParams, DWORD dwLine, DWORD dwMethod, const WCHAR* pwszNumber,
                      DWORD dwNoNumberReason, const WCHAR* pwszName, DWORD dwNoNameReason);
// Removes trailing blanks, CR and LF, then leading blanks; TRUE when the text changed.
BOOL blTrimDialText(WCHAR* pwszText);

class CTConnectDialog : public CTLineSetupDialog {
 public:
  CTConnectDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  ~CTConnectDialog() override;
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DWORD dwOnClose() override;

 private:
  static DWORD _dwTick(void* pContext);
  void _DisableByKind();
  void _ShowState();
  void _UpdateControls();
  void _Refresh();
  void _ShowCallerIdRadios();
  void _EnableCallerId();
  void _EnableKeypad(BOOL blEnable);
  void _SetKeypadTarget(DWORD dwTarget);
  void _OnKey(WCHAR wcKey);
  void _OnDelete();
  void _OnOriginatorChanged();
  void _OnCpcChanged();
  void _OnUserNameChanged();
  void _OnDialMode(DWORD dwTone);
  void _OnHook(DWORD dwState);
  void _OnRing();
  void _OnLock();
  void _OnDial();
  void _OnPolarity();
  void _OnConnectMode(DWORD dwMode);
  void _OnFlash();
  void _OnE1Restart();
  void _OnCallerIdMethod(DWORD dwMethod);
  void _OnReason(DWORD* pdwReason, DWORD dwValue);
  void _OnDtmfLevel();
  void _ReadTexts();
  DWORD _dwOriginatorLimit() const;
  BOOL _blKind(DWORD dwKinds) const { return m_dwKind < 32 && (dwKinds & KIND_BIT(m_dwKind)) != 0; }

  DWORD m_dwSignalling = 0;
  DWORD m_dwKeypadTarget = 1;
  DWORD m_dwCauseIndex = 0;
  DWORD m_dwActive = 0;
  DWORD m_dwPreviousActive = 0;
  DWORD m_dwDialling = 0;
  SWThread m_Refresh;
  SWTrackBar* m_pDtmfLevel = nullptr;
  SWRadioButtonGroup* m_pCauses = nullptr;
};

class CTGroupConnectDialog : public CTGroupSetupDialog {
 public:
  CTGroupConnectDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _Reload();
  void _ShowText(DWORD dwId, const WCHAR* pwszText);
  void _ShowLevel();
  void _ShowCallerIdRadios();
  void _EnableCallerId();
  void _StoreDialMode();
  void _StoreNumber();
  void _StoreOriginator();
  void _StoreDtmfLevel();
  void _ApplyDtmfLevel();
  void _OnDialMode(DWORD dwTone);
  void _OnHook(DWORD dwState);
  void _OnDial();
  void _OnRing(DWORD dwOn);
  void _Release(DWORD dwId);
  // Sends to each selected line of the kinds that passes the test; a refusal is
  // shown and the walk goes on.
  template <typename TTest, typename TSend>
  void _Each(DWORD dwKinds, const char* pszCaption, TTest test, TSend send) {
    for (const TGroupLine& line : _Selection(dwKinds)) {
      if (!test(line)) continue;
      DWORD dwError = send(line);
      if (dwError != 0) iShowBoardError(pszCaption, line.pBoard, dwError, 0);
    }
  }

  DWORD m_dwDialMode = 0;
  WCHAR m_wszNumber[32] = {};
  WCHAR m_wszOriginator[32] = {};
  DWORD m_dwDtmfLevel = 14;
  DWORD m_dwMethod = 0;
  DWORD m_dwNoNumberReason = 0;
  DWORD m_dwNoNameReason = 0;
  WCHAR m_wszUserName[16] = {};
  DWORD m_dwCpc = 0;
  DWORD m_dwReferenceKind = 0;
  BOOL m_blShowing = FALSE;  // a reload writes the edits: their change notices store nothing
  SWTrackBar* m_pLevel = nullptr;
};

// Registers the templates of the connect, tone generator, conference and switching dialogs.
void RegisterConnectDialogs();
