// The play dialog of one line: the file, loop and volume, and the progress of
// the playback, refreshed every 500 ms by a worker.
#include <CTPlayDialogs.h>

#include <quill/enums.h>

#include <CTMessages.h>
#include <CTQuillMBoard.h>
#include <CTText.h>
#include <CTVoiceFiles.h>
#include <KorvetIds.h>

#include <string>

#include "LineDialogTemplates.h"

namespace {

// Plays a chosen file to a line and shows how far it has got. The user's choices go into m_pCfg,
// _StorePlayFields copies them to the board's record of the line, and only then is playback
// started, since the start call is given just the line number. While it runs, _Tick on the worker
// turns position and size into a percentage. At the end _Tick posts WM_PLAY_ENDED, and the GUI
// thread releases the play button.
constexpr DWORD kFileEdit = 1040;
constexpr DWORD kChoose = 1041;
constexpr DWORD kCodecLabel = 11342;
constexpr DWORD kSizeLabel = 11343;
constexpr DWORD kProgress = 11253;
constexpr DWORD kLoop = 11214;
constexpr DWORD kPlay = 1042;
constexpr DWORD kVolume = 1172;
constexpr UINT IDS_ISDN_EMULATION_CAPTION = 246;
constexpr DWORD kRefreshMs = 500;
constexpr UINT WM_PLAY_ENDED = WM_USER + 1;  // the worker saw the playback end

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Файл для воспроизведения", 10, 10, 420, 90},
    {SWC_EDIT, kFileEdit, "", 20, 30, 350, 24, SWS_READONLY},
    {SWC_BUTTON, kChoose, "...", 380, 30, 40, 24},
    {SWC_STATIC, 0, "Кодек", 20, 64, 60, 20},
    {SWC_STATIC, kCodecLabel, "", 80, 64, 130, 20},
    {SWC_STATIC, 0, "Размер", 220, 64, 60, 20},
    {SWC_STATIC, kSizeLabel, "", 280, 64, 140, 20},
    {SWC_GROUPBOX, 0, "Управление воспроизведением", 10, 106, 420, 100},
    {SWC_PROGRESS, kProgress, "", 20, 128, 400, 20},
    {SWC_CHECKBOX, kLoop, "Циклическое воспроизведение", 20, 156, 250, 22},
    {SWC_PUSHCHECK, kPlay, "Воспроизведение", 280, 154, 140, 26},
    {SWC_GROUPBOX, 0, "Громкость воспроизведения", 10, 212, 420, 56},
    {SWC_TRACKBAR, kVolume, "", 20, 234, 300, 26},
    {SWC_STATIC, 1175, "", 330, 236, 90, 20},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 330, 278, 100, 26},
};

// Indexed by slider position: 0 is mute and 9 is 0 dB. From position 5 up each step is 3 dB; below
// that the steps are wider.
constexpr const char* kVolumeTexts[16] = {"mute",   "-64 dB", "-36 dB", "-24 dB", "-18 dB", "-12 dB",
                                          "-9 dB",  "-6 dB",  "-3 dB",  "0 dB",   "3 dB",   "6 dB",
                                          "9 dB",   "12 dB",  "15 dB",  "18 dB"};

// Widens byte by byte, which is right for ASCII such as digits and function names. The cast
// through unsigned char stops sign extension, so where char is signed 0xE9 becomes 0x00E9 and not
// 0xFFE9.
std::u16string Ascii(const char* pszText) {
  std::u16string text;
  for (const char* p = pszText; *p; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return text;
}

}  // namespace

const SWDialogTemplate g_PlayParamsTemplate{IDD_PLAY_PARAMS, "Воспроизведение. Линия", 440, 314, kControls};

// The mask keeps the index inside the table: 16 wraps to 0 and reads "mute".
const char* pszPlayVolumeText(DWORD dwVolume) { return kVolumeTexts[dwVolume & 15]; }

void ShowPlayFileInfo(SWObject* pDialog, const WCHAR* pwszPath) {
  WCHAR wszCodec[32] = {};
  DWORD dwSize = 0;
  dwGetVoiceFileInfo(pwszPath, wszCodec, 32, &dwSize);
  // An empty codec name means there is nothing to show, so old text is cleared from both labels.
  // The buffer starts zeroed, so this also holds when the call writes nothing.
  if (!wszCodec[0]) {
    pDialog->SetItemText(kCodecLabel, "");
    pDialog->SetItemText(kSizeLabel, "");
    return;
  }
  pDialog->SetItemTextW(kCodecLabel, wszCodec);
  pDialog->SetItemText(kSizeLabel, "%d", static_cast<int>(dwSize));
}

CTPlayParamsDialog::CTPlayParamsDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_PLAY_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40021;
  // The worker is only set up here; _StartProgress starts it.
  m_Refresh.SetPeriod(kRefreshMs);
  m_Refresh.SetContext(this);
  m_Refresh.SetCallback(_dwRefresh);
}

// The worker's context is a bare pointer to this dialog, so it must not outlive it.
CTPlayParamsDialog::~CTPlayParamsDialog() { m_Refresh.Stop(); }

SWDialog* CTPlayParamsDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTPlayParamsDialog>(pParent, dwGlobalLine, pDriver));
}

DWORD CTPlayParamsDialog::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  const BOOL blIsdnm = m_dwKind == LINE_KIND_ISDNM;
  // An ISDNM line gets its own caption with the global line number added; its volume slider is
  // disabled further down.
  if (blIsdnm) {
    WCHAR wszCaption[128] = {};
    iLoadString(IDS_ISDN_EMULATION_CAPTION, wszCaption, 128);
    std::u16string caption = wszCaption;
    caption += u' ';
    caption += Ascii(std::to_string(m_dwGlobalLine).c_str());
    SetCaptionW(caption.c_str());
  }
  SetIcon(KORVET_DIALOG_ICON);
  SetItemTextW(kFileEdit, m_pCfg->wszPlayFile);
  m_pProgress = _Add<SWProgressBar>(hGetInstance(), this, kProgress);
  m_pProgress->SetRange(0, 100);
  m_pProgress->SetPos(0);
  // The line may already be playing when the dialog opens. The comparison reduces the answer to 0
  // or 1 before the check box is bound to the flag.
  m_dwPlaying = m_pBoard->dwIsPlaying(m_dwLine) != 0;
  m_pPlayButton = _Add<SWCheckBox>(this, kPlay, &m_dwPlaying);
  // Comes after the progress bar is made, because both _StartProgress and the worker use it.
  if (m_dwPlaying) _StartProgress();
  _ShowFileInfo();
  _Add<SWCheckBox>(this, kLoop, &m_pCfg->dwPlayLoop);
  m_pVolume = _Add<SWTrackBar>(this, kVolume, 0, 15, &m_pCfg->dwPlayVolume, 1175);
  m_pVolume->wSetText("%s", pszPlayVolumeText(m_pCfg->dwPlayVolume));
  if (blIsdnm) m_pVolume->Disable();
  return 0;
}

void CTPlayParamsDialog::_ShowFileInfo() { ShowPlayFileInfo(this, m_pCfg->wszPlayFile); }

void CTPlayParamsDialog::_StorePlayFields() {
  _Store(&TLineCfg::dwPlayLoop, &TLineCfg::dwPlayVolume);
  // The path is an array, so it goes by way of the whole record: read it from the board, replace
  // the path, write it back. The fresh read keeps the board's values in the other fields.
  TLineCfg record = {};
  m_pBoard->GetLineConfig(m_dwLine, &record);
  CopyPath(record.wszPlayFile, m_pCfg->wszPlayFile);
  m_pBoard->SetLineConfig(m_dwLine, &record);
}

void CTPlayParamsDialog::_StartProgress() {
  m_pProgress->SetPos(0);
  // Back to 0 so that a new run is not taken for a loop: after a run that reached 80, a first
  // reading of 2 would look like a restart.
  m_dwLastPercent = 0;
  // The same worker serves every run, so an earlier run is ended before the next start.
  m_Refresh.Stop();
  m_Refresh.dwStart();
}

DWORD CTPlayParamsDialog::_dwRefresh(void* pContext) {
  static_cast<CTPlayParamsDialog*>(pContext)->_Tick();
  return 0;
}

// On the refresh worker: the board's voice line has its own lock; the bound
// playing flag belongs to the GUI thread, which the end is posted to.
void CTPlayParamsDialog::_Tick() {
  if (m_pBoard->dwIsPlaying(m_dwLine) == 0) {
    m_pBoard->StopPlayback(m_dwLine);
    // The last tick may have shown less than the full length, so the bar is filled here.
    m_pProgress->SetPos(100);
    PostMessage(WM_PLAY_ENDED, 0, 0);
    return;
  }
  const DWORD dwSize = m_pBoard->dwGetPlaybackSize(m_dwLine);
  // No size is known, so there is no percentage to work out, and the division below would fail.
  if (dwSize == 0) return;
  // The product is made in 64 bits: 50,000,000 times 100 is 5,000,000,000, beyond a 32-bit DWORD.
  // With a size of 80,000,000 the result is 62.
  const DWORD dwPercent = static_cast<DWORD>(static_cast<unsigned long long>(m_pBoard->dwGetPlaybackPosition(m_dwLine)) *
                                             100 / dwSize);
  // The percentage only falls when a looped file begins again, say from 96 to 3. The full bar is
  // held for one period; the sleep is on the worker, so the GUI goes on.
  if (dwPercent < m_dwLastPercent) {
    m_pProgress->SetPos(100);  // a looped file started again
    Sleep(kRefreshMs);
  }
  m_pProgress->SetPos(static_cast<int>(dwPercent));
  m_dwLastPercent = dwPercent;
}

void CTPlayParamsDialog::_ShowCallError(const char* pszCaption, DWORD dwError) {
  iShowMessage(hGetWnd(), hGetInstance(), Ascii(pszCaption).c_str(), MSG_ERROR, IDS_CALL_FAILED, dwError);
}

DWORD CTPlayParamsDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case kChoose:
      // A cancelled choice leaves the path as it was, and the steps below then write the same
      // values again.
      CTPlaySetupDlg(this).SelectFile(m_pCfg->wszPlayFile, m_dwKind);
      _StorePlayFields();
      SetItemTextW(kFileEdit, m_pCfg->wszPlayFile);
      _ShowFileInfo();
      return 1;
    case kPlay:
      // The bound check box has already changed the flag, so nonzero means the button has just
      // been pressed.
      if (m_dwPlaying) {
        _StorePlayFields();
        if (DWORD dwError = m_pBoard->dwStartPlayback(m_dwLine)) {
          _ShowCallError("CTQuillMBoard::dwStartPlayback", dwError);
        } else {
          _StartProgress();
        }
      } else {
        // The worker stops first; otherwise _Tick could take the user's stop for the end of the
        // file and fill the bar.
        m_Refresh.Stop();
        m_pBoard->StopPlayback(m_dwLine);
      }
      return 1;
    case kLoop:
      _StorePlayFields();
      // The stored flag serves the next start; a playback under way has to be told directly.
      if (m_pBoard->dwIsPlaying(m_dwLine)) m_pBoard->SetPlaybackLoop(m_dwLine, m_pCfg->dwPlayLoop);
      return 1;
    default:
      return 0;
  }
}

DWORD CTPlayParamsDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_PLAY_ENDED) {
    m_pPlayButton->SetCheck(0);
    return 0;
  }
  if (m_pVolume && m_pVolume->dwIsTouch(uMsg, wParam, lParam)) {
    m_pVolume->wSetText("%s", pszPlayVolumeText(m_pCfg->dwPlayVolume));
    _StorePlayFields();
    // Sent at once whether or not the line is playing. The board gets the slider position, not the
    // decibels.
    if (DWORD dwError = m_pBoard->dwSetVolumeParams(m_dwLine, m_pCfg->dwPlayVolume)) {
      _ShowCallError("CTQuillMBoard::dwSetVolumeParams", dwError);
    }
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
