// The play dialogs: CTPlayParamsDialog plays a file into one line and shows
// its progress, CTGroupPlayDialog starts and stops playback on the selected
// lines, and CTPlaySetupDlg is the play-file chooser both use.
#pragma once

#include <atomic>

#include <CTLineSetupDialog.h>

enum : DWORD {
  IDD_PLAY_PARAMS = 204,
  IDD_GROUP_PLAY = 236,
};

class CTPlaySetupDlg {
 public:
  explicit CTPlaySetupDlg(SWObject* pOwner) : m_pOwner(pOwner) {}
  // Leaves the chosen path in the buffer of 256, an empty one for a refused
  // file, the old one when the operator cancels.
  void SelectFile(WCHAR* pwszPath, DWORD dwLineKind);

 private:
  SWObject* m_pOwner;
};

// "mute", "-64 dB" ... "18 dB" for the play volume 0..15.
const char* pszPlayVolumeText(DWORD dwVolume);
// Shows a voice file's codec and size in a play dialog's labels; blanks them for anything
// that is no voice file.
void ShowPlayFileInfo(SWObject* pDialog, const WCHAR* pwszPath);

class CTPlayParamsDialog : public CTLineSetupDialog {
 public:
  CTPlayParamsDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  ~CTPlayParamsDialog() override;
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  static DWORD _dwRefresh(void* pContext);
  void _Tick();
  void _StartProgress();
  void _ShowFileInfo();
  void _StorePlayFields();
  void _ShowCallError(const char* pszCaption, DWORD dwError);

  DWORD m_dwPlaying = 0;  // bound to "Воспроизведение" (GUI thread)
  std::atomic<DWORD> m_dwLastPercent{0};
  SWProgressBar* m_pProgress = nullptr;
  SWCheckBox* m_pPlayButton = nullptr;
  SWTrackBar* m_pVolume = nullptr;
  SWThread m_Refresh;  // last: stopped before the controls go
};

class CTGroupPlayDialog : public CTGroupSetupDialog {
 public:
  CTGroupPlayDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  using CTGroupSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _ShowFile();
  void _Start();
  void _Stop();
  void _ApplyLoop();
  void _ApplyVolume();

  WCHAR m_wszPlayFile[256] = {};
  DWORD m_dwLoop = 0;
  DWORD m_dwVolume = 0;
  SWCheckBox* m_pLoop = nullptr;
  SWTrackBar* m_pVolume = nullptr;
};
