// CTMainWindow: playback, recording and oscillogram of the selected lines.
#include <CTMainWindow.h>

#include <CTConfig.h>
#include <CTDriver.h>
#include <CTListView.h>
#include <CTQuillMBoard.h>
#include <CTText.h>
#include <KorvetIds.h>

#include <cstdio>

namespace {

// Carries out the play, record and oscillogram commands on each selected row of the lines list.
// For recording, a line's settings are read from its board, changed, and handed to SaveLine, which
// writes them to the board and to the configuration. An oscillogram is a recording with
// dwOscillogram set as well, so the two exclude each other and StopRecording ends either. The
// settings must reach the board before StartRecord is called. This helper names the kinds that
// count as analogue when blMayStartVoice decides.
BOOL blIsAnalogue(DWORD dwKind) {
  return dwKind == LINE_KIND_FXOM || dwKind == LINE_KIND_FXO || dwKind == LINE_KIND_FXS;
}

// Voice may start on the line: analogue lines (and, for recording, E1MON and
// ISDNM lines) while active, time-slot lines while voice is ready.
BOOL blMayStartVoice(CTQuillMBoard* pBoard, DWORD dwLine, BOOL blRecord) {
  const DWORD dwKind = pBoard->dwGetLineKind(dwLine);
  if (dwKind == LINE_KIND_E1TS) return pBoard->blIsVoiceReady(dwLine);
  const BOOL blKind = blIsAnalogue(dwKind) || (blRecord && (dwKind == LINE_KIND_E1MON || dwKind == LINE_KIND_ISDNM));
  return blKind && pBoard->blIsLineActive(dwLine);
}

// The record file name trimmed; an empty one becomes the global line's number.
void NameRecordFile(TLineCfg* pConfig, DWORD dwGlobalLine) {
  CleanLine(pConfig->wszRecordFile);
  if (pConfig->wszRecordFile[0]) return;
  char szNumber[16];
  std::snprintf(szNumber, sizeof(szNumber), "%u", dwGlobalLine);
  int i = 0;
  for (; szNumber[i]; ++i) pConfig->wszRecordFile[i] = static_cast<WCHAR>(szNumber[i]);
  pConfig->wszRecordFile[i] = 0;
}

// The board knows the line by its local number, the configuration by its global one; swapping them
// would store the settings under another line.
void SaveLine(CTQuillMBoard* pBoard, DWORD dwLine, DWORD dwGlobalLine, const TLineCfg& config) {
  pBoard->SetLineConfig(dwLine, &config);
  dwPutLineConfigData(&config, dwGlobalLine);
}

void StartRecording(CTQuillMBoard* pBoard, DWORD dwLine, DWORD dwGlobalLine) {
  TLineCfg config = {};
  pBoard->GetLineConfig(dwLine, &config);
  // A running oscillogram already uses the recording, so the line is left untouched, settings
  // included.
  if (config.dwOscillogram) return;
  NameRecordFile(&config, dwGlobalLine);
  CTVoiceLine* pVoiceLine = pBoard->lpGetVoiceResource(dwLine);
  DWORD dwError = 0;
  // A line without a voice resource counts as not recording. One that already records is not
  // started again.
  if (!(pVoiceLine && pVoiceLine->dwIsRecording(&dwError)) && blMayStartVoice(pBoard, dwLine, TRUE)) {
    config.dwRecordEnable = 1;
    pBoard->SetLineConfig(dwLine, &config);
    pBoard->StartRecord(dwLine);
  }
  // Saved even if nothing was started, so the completed file name is kept.
  SaveLine(pBoard, dwLine, dwGlobalLine, config);
}

void StopRecording(CTQuillMBoard* pBoard, DWORD dwLine, DWORD dwGlobalLine) {
  TLineCfg config = {};
  pBoard->GetLineConfig(dwLine, &config);
  if (config.dwRecordEnable) {
    pBoard->StopRecord(dwLine);
    config.dwRecordEnable = 0;
    // Cleared together with the record flag, or StartRecording would go on refusing the line.
    config.dwOscillogram = 0;
  }
  SaveLine(pBoard, dwLine, dwGlobalLine, config);
}

void StartOscillogram(CTQuillMBoard* pBoard, DWORD dwLine, DWORD dwGlobalLine) {
  if (pBoard->dwGetLineKind(dwLine) != LINE_KIND_FXOM) return;
  TLineCfg config = {};
  pBoard->GetLineConfig(dwLine, &config);
  // Either flag means that the line's recording is in use. Both are set together below.
  if (!config.dwRecordEnable && !config.dwOscillogram) {
    NameRecordFile(&config, dwGlobalLine);
    config.dwOscillogram = 1;
    config.dwRecordEnable = 1;
    pBoard->SetLineConfig(dwLine, &config);
    pBoard->StartRecord(dwLine);
  }
  SaveLine(pBoard, dwLine, dwGlobalLine, config);
}

}  // namespace

void CTMainWindow::_OnVoiceCommand(DWORD dwId) {
  if (!m_pListView || !m_pDriver) return;
  // Starting from -1 finds the first selected row; a negative result ends the loop, so an empty
  // selection does nothing.
  for (int iRow = m_pListView->iGetNextSelected(-1); iRow >= 0; iRow = m_pListView->iGetNextSelected(iRow)) {
    const DWORD dwGlobalLine = static_cast<DWORD>(iRow);
    DWORD dwLine = 0;
    CTQuillMBoard* pBoard = m_pDriver->lpGetBoardByLine(dwGlobalLine, &dwLine);
    // A row without a board is passed over and the rest are still handled.
    if (!pBoard) continue;
    switch (dwId) {
      case ID_START_PLAY:
        if (blMayStartVoice(pBoard, dwLine, FALSE)) pBoard->dwStartPlayback(dwLine);
        break;
      case ID_STOP_PLAY:
        pBoard->StopPlayback(dwLine);
        break;
      case ID_START_RECORD:
        StartRecording(pBoard, dwLine, dwGlobalLine);
        break;
      case ID_STOP_RECORD:
      case ID_STOP_OSCILLOGRAM:
        StopRecording(pBoard, dwLine, dwGlobalLine);
        break;
      case ID_START_OSCILLOGRAM:
        StartOscillogram(pBoard, dwLine, dwGlobalLine);
        break;
      default:
        break;
    }
  }
}
