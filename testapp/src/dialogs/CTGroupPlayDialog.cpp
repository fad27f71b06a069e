// Playback on the selected lines: one file, loop and volume for all.
#include <CTPlayDialogs.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>
#include <CTText.h>
#include <CTVoiceFiles.h>

#include "LineDialogTemplates.h"

namespace {

// Plays one file with a common loop flag and volume on the selected lines. The choice lives in the
// dialog's members, is seeded from the first selected record and is copied into the line records.
// Starting a line passes only its number to the board, so file, loop and volume are stored in its
// record first. Loop and volume changes also go directly to the boards.
constexpr DWORD kFileEdit = 1040;
constexpr DWORD kChoose = 1041;
constexpr DWORD kCodecLabel = 11342;  // the labels ShowPlayFileInfo fills
constexpr DWORD kSizeLabel = 11343;
constexpr DWORD kLoop = 11214;
constexpr DWORD kVolume = 1172;
constexpr DWORD kStart = 11296;
constexpr DWORD kStop = 11300;
constexpr DWORD kApply = 11382;
constexpr DWORD kAllKinds = ~0u;

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Файл для воспроизведение", 10, 10, 420, 90},
    {SWC_EDIT, kFileEdit, "", 20, 30, 350, 24, SWS_READONLY},
    {SWC_BUTTON, kChoose, "...", 380, 30, 40, 24},
    {SWC_STATIC, 0, "Кодек", 20, 64, 60, 20},
    {SWC_STATIC, kCodecLabel, "", 80, 64, 130, 20},
    {SWC_STATIC, 0, "Размер", 220, 64, 60, 20},
    {SWC_STATIC, kSizeLabel, "", 280, 64, 140, 20},
    {SWC_GROUPBOX, 0, "Управление воспроизведением", 10, 106, 420, 70},
    {SWC_CHECKBOX, kLoop, "Циклическое воспроизведение", 20, 126, 250, 22},
    {SWC_PUSHCHECK, kStart, "Начать", 20, 148, 120, 24},
    {SWC_PUSHCHECK, kStop, "Закончить", 150, 148, 120, 24},
    {SWC_GROUPBOX, 0, "Громкость воспроизведения", 10, 182, 420, 56},
    {SWC_TRACKBAR, kVolume, "", 20, 204, 300, 26},
    {SWC_STATIC, 1175, "", 330, 206, 90, 20},
    {SWC_BUTTON, kApply, "Применить", 220, 248, 100, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 330, 248, 100, 26},
};

// Analogue lines must be active and E1 time slots ready for voice. The remaining kinds are
// refused, so _Start passes over them even though the selection includes them.
BOOL blMayPlay(const TGroupLine& line) {
  switch (line.dwKind) {
    case LINE_KIND_FXOM:
    case LINE_KIND_FXO:
    case LINE_KIND_FXS:
      return line.pBoard->blIsLineActive(line.dwLine);
    case LINE_KIND_E1TS:
      return line.pBoard->blIsVoiceReady(line.dwLine);
    default:
      return FALSE;
  }
}

}  // namespace

const SWDialogTemplate g_GroupPlayTemplate{IDD_GROUP_PLAY, "Воспроизведение для группы каналов", 440, 284, kControls};

CTGroupPlayDialog::CTGroupPlayDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_PLAY, pList, pDriver) {
  m_dwCloseCommand = 40056;
}

SWDialog* CTGroupPlayDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupPlayDialog>(pParent, pList, pDriver));
}

DWORD CTGroupPlayDialog::dwOnCreate() {
  SetIcon(KORVET_DIALOG_ICON);
  auto pCfg = std::make_unique<TLineCfg>();
  if (_blFirstRecord(kAllKinds, pCfg.get())) {
    // A saved path is taken over only while the file still exists; otherwise m_wszPlayFile is left
    // as it was.
    if (blFileExists(pCfg->wszPlayFile)) CopyPath(m_wszPlayFile, pCfg->wszPlayFile);
    m_dwLoop = pCfg->dwPlayLoop;
    m_dwVolume = pCfg->dwPlayVolume;
  }
  m_pLoop = _Add<SWCheckBox>(this, kLoop, &m_dwLoop);
  m_pVolume = _Add<SWTrackBar>(this, kVolume, 0, 15, &m_dwVolume, 1175);
  // The text is passed as an argument, so a percent sign in it would not be read as a format.
  m_pVolume->wSetText("%s", pszPlayVolumeText(m_dwVolume));
  _ShowFile();
  return 0;
}

// Call this after each change of m_wszPlayFile: it refreshes the path, the codec and size labels,
// and the start button, which is enabled only for an existing file.
void CTGroupPlayDialog::_ShowFile() {
  SetItemTextW(kFileEdit, m_wszPlayFile);
  ShowPlayFileInfo(this, m_wszPlayFile);
  EnableItem(kStart, blFileExists(m_wszPlayFile));
}

void CTGroupPlayDialog::_Start() {
  const std::vector<TGroupLine> lines = _Selection(kAllKinds);
  for (const TGroupLine& line : lines) {
    if (!blMayPlay(line)) continue;
    // The store has to come before dwStartPlayback; in the other order the line would start with
    // the settings left in its record.
    _UpdateRecord(line, [&](TLineCfg& r) {
      CopyPath(r.wszPlayFile, m_wszPlayFile);
      r.dwPlayLoop = m_dwLoop;
      r.dwPlayVolume = m_dwVolume;
    });
    line.pBoard->dwStartPlayback(line.dwLine);
  }
  // Releases the push-like check box again, even when no line could be started.
  CheckItem(kStart, 0);
}

void CTGroupPlayDialog::_Stop() {
  // Stop is sent to every selected line without the blMayPlay test, so a line that has since
  // become inactive is stopped too.
  for (const TGroupLine& line : _Selection(kAllKinds)) line.pBoard->StopPlayback(line.dwLine);
  CheckItem(kStop, 0);
}

void CTGroupPlayDialog::_ApplyLoop() {
  // The selection is taken once, so the board calls and the record updates cover the same lines.
  const std::vector<TGroupLine> lines = _Selection(kAllKinds);
  for (const TGroupLine& line : lines) line.pBoard->SetPlaybackLoop(line.dwLine, m_dwLoop);
  for (const TGroupLine& line : lines) _UpdateRecord(line, [&](TLineCfg& r) { r.dwPlayLoop = m_dwLoop; });
}

void CTGroupPlayDialog::_ApplyVolume() {
  const std::vector<TGroupLine> lines = _Selection(kAllKinds);
  for (const TGroupLine& line : lines) {
    if (DWORD dwError = line.pBoard->dwSetVolumeParams(line.dwLine, m_dwVolume)) {
      iShowBoardError("CTQuillMBoard::dwSetVolumeParams", line.pBoard, dwError, 0);
      // The first refusal ends the board calls, so one slider move opens at most one message box.
      break;
    }
  }
  for (const TGroupLine& line : lines) _UpdateRecord(line, [&](TLineCfg& r) { r.dwPlayVolume = m_dwVolume; });
}

DWORD CTGroupPlayDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case kChoose:
      CTPlaySetupDlg(this).SelectFile(m_wszPlayFile, 0);
      _ShowFile();
      // The path is copied into the records only if the file exists. The chosen file is stored at
      // once, without waiting for a start.
      if (blFileExists(m_wszPlayFile)) {
        for (const TGroupLine& line : _Selection(kAllKinds)) {
          _UpdateRecord(line, [&](TLineCfg& r) { CopyPath(r.wszPlayFile, m_wszPlayFile); });
        }
      }
      return 1;
    case kStart:
      _Start();
      return 1;
    case kStop:
      _Stop();
      return 1;
    case kLoop:
      _ApplyLoop();
      return 1;
    case kApply:
      _ApplyVolume();
      _ApplyLoop();
      return 1;
    default:
      return 0;
  }
}

DWORD CTGroupPlayDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The pointer is tested because messages can arrive before dwOnCreate. The slider is bound to
  // m_dwVolume, so the handler reads the member and not the position.
  if (m_pVolume && m_pVolume->dwIsTouch(uMsg, wParam, lParam)) {
    m_pVolume->wSetText("%s", pszPlayVolumeText(m_dwVolume));
    _ApplyVolume();
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
