// CTQuillMBoard: the voice requests, the lines' voice objects and their
// pass-throughs, and what the poll shows of playbacks and recordings.
#include <CTQuillMBoard.h>

#include <CTAsciiFormat.h>
#include <CTListView.h>
#include <CTPlay.h>

#include <quill/ioctl_codes.h>

namespace {

// This index belongs to the same image strip as the poll's TLinesImage, whose highest value is 18.
constexpr int IMG_VOICE_ERROR = 19;
constexpr DWORD kFaxRecordCoder = 8;  // record coder 8 records mode 9, fax receive

// "%d (Page %02d)" and the fax's state: the page word is bits 16-30 the page, bit 31 the end.
std::u16string FaxProgress(DWORD dwBytes, DWORD dwPageWord, const char* pszRunning, const char* pszEnded) {
  // While the fax runs the page word counts finished pages, so the page shown is one higher; at
  // the end it is shown as it is. On the receive side 0x00020000 gives "(Page 03)...Receive" and
  // 0x80030000 gives "(Page 03)EndReceive".
  const int iPage = static_cast<int>((dwPageWord >> 16) & 0x7FFF);
  const BOOL blEnded = (dwPageWord & FAX_STATUS_ENDED) != 0;
  return Ascii("%d (Page %02d)%s", static_cast<int>(dwBytes), blEnded ? iPage : iPage + 1,
               blEnded ? pszEnded : pszRunning);
}

}  // namespace

DWORD CTQuillMBoard::dwSetVoiceMode(DWORD dwLine, DWORD dwMode) {
  return _dwLineValues(IOCTL_SET_VOICE_STREAM, dwLine, {dwMode, 4});
}

DWORD CTQuillMBoard::dwSetRecordMode(DWORD dwLine, DWORD dwMode) {
  return _dwLineValues(IOCTL_SET_RECORD_MODE, dwLine, {dwMode});
}

// The board owns these objects. Calling this again replaces each one and destroys the old one, so
// no pointer from lpGetVoiceResource may be kept across the call.
void CTQuillMBoard::_CreateVoiceLines() {
  for (DWORD dwLine = 0; dwLine < m_dwLineCount; ++dwLine) {
    m_apVoiceLine[dwLine] = std::make_unique<CTVoiceLine>(this, dwLine);
  }
}

void CTQuillMBoard::_DeleteVoiceLines() {
  // All slots are emptied, not just the first m_dwLineCount, so the result does not depend on the
  // present count. lpGetVoiceResource returns null afterwards.
  for (auto& pVoiceLine : m_apVoiceLine) pVoiceLine.reset();
}

// Null means a line number out of range or a line whose object has not been created or is already
// deleted. The callers in this file test for it.
CTVoiceLine* CTQuillMBoard::lpGetVoiceResource(DWORD dwLine) {
  return dwLine < m_dwLineCount ? m_apVoiceLine[dwLine].get() : nullptr;
}

void CTQuillMBoard::StartRecord(DWORD dwLine) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  DWORD dwError = 0;
  // A recording already under way is left alone, so a second start does not touch its file or its
  // cells.
  if (!pVoiceLine || pVoiceLine->dwIsRecording(&dwError)) return;
  TLineCfg config = {};
  GetLineConfig(dwLine, &config);
  // The oscillogram setting overrides the coder. Otherwise the mode is the stored coder plus one:
  // coder 0 gives mode 1 and coder 8 gives mode 9.
  dwError = pVoiceLine->dwStartRecord(config.dwOscillogram ? VOICE_MODE_OSCILLOSCOPE : config.dwRecordCoder + 1);
  CTListView* pList = m_pListView;
  // The recording has been started by now; without a list only the display is skipped.
  if (!pList) return;
  const int iRow = static_cast<int>(m_dwFirstGlobalLine + dwLine);
  if (dwError != 0) {
    pList->SetCell(iRow, COL_RECORDED, IMG_VOICE_ERROR, nullptr);
    pList->SetCell(iRow, COL_RECORD_FILE, -1, u"");
    return;
  }
  WCHAR wszName[256];
  // The name is asked for after the start has succeeded. The byte count begins at "0" and
  // _ShowRecordProgress updates it from then on.
  pVoiceLine->GetRecordFileName(wszName, 256);
  pList->SetCell(iRow, COL_RECORD_FILE, -1, wszName);
  pList->SetCell(iRow, COL_RECORDED, -1, u"0");
}

void CTQuillMBoard::StopRecord(DWORD dwLine) {
  if (CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine)) pVoiceLine->dwStopRecord();
}

void CTQuillMBoard::StopPlayback(DWORD dwLine) {
  if (CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine)) pVoiceLine->dwStopPlay();
}

void CTQuillMBoard::SetPlaybackLoop(DWORD dwLine, DWORD dwLoop) {
  if (CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine)) pVoiceLine->SetPlayLoop(dwLoop);
}

DWORD CTQuillMBoard::dwGetPlaybackPosition(DWORD dwLine) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  // A line without a voice object gives 0 too, so the caller cannot tell it from a playback at its
  // beginning.
  return pVoiceLine ? pVoiceLine->dwGetPlayPosition() : 0;
}

DWORD CTQuillMBoard::dwGetPlaybackSize(DWORD dwLine) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  return pVoiceLine ? pVoiceLine->dwGetPlaySize() : 0;
}

DWORD CTQuillMBoard::dwIsPlaying(DWORD dwLine) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  DWORD dwError = 0;
  return pVoiceLine ? pVoiceLine->dwIsPlaying(&dwError) : 0;
}

DWORD CTQuillMBoard::dwStartPlayback(DWORD dwLine) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  TLineCfg config = {};
  GetLineConfig(dwLine, &config);
  // A missing voice object or an empty file name gives 0, the same as a started playback; use
  // dwIsPlaying to learn whether something runs.
  if (!pVoiceLine || !config.wszPlayFile[0]) return 0;
  // Except on ISDNM lines, playback needs the voice-ready state; without it the result is 1 and
  // nothing is started.
  if (dwGetLineKind(dwLine) != LINE_KIND_ISDNM && !blIsVoiceReady(dwLine)) return 1;
  if (DWORD dwError = pVoiceLine->dwStartPlay()) return dwError;
  if (CTListView* pList = m_pListView) {
    const int iRow = static_cast<int>(m_dwFirstGlobalLine + dwLine);
    pList->SetCell(iRow, COL_PLAY_FILE, -1, config.wszPlayFile);
    // The cell has to be given its "0" here, because _ShowPlayProgress writes nothing while the
    // position is still 0.
    pList->SetCell(iRow, COL_PLAYED, -1, u"0");
  }
  return 0;
}

void CTQuillMBoard::_StartRecordOnCall(DWORD dwLine) {
  TLineCfg config = {};
  GetLineConfig(dwLine, &config);
  // An oscillogram is not started by a call, and _StopVoiceOnHangUp does not stop one either. The
  // two conditions belong together.
  if (config.dwRecordEnable && !config.dwOscillogram) StartRecord(dwLine);
}

void CTQuillMBoard::_StopVoiceOnHangUp(DWORD dwLine, DWORD dwKind) {
  // On E1 monitor and ISDNM lines a hang-up does not end the playback.
  if (dwKind != LINE_KIND_E1MON && dwKind != LINE_KIND_ISDNM) StopPlayback(dwLine);
  TLineCfg config = {};
  GetLineConfig(dwLine, &config);
  // dwRecordEnable is not looked at, so a recording that was started in some other way than by the
  // call ends here as well.
  if (!config.dwOscillogram) StopRecord(dwLine);
}

void CTQuillMBoard::_ShowRecordProgress(CTListView* pList, DWORD dwLine, const TLineStatus& status) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  if (!pVoiceLine) return;
  const int iRow = static_cast<int>(m_dwFirstGlobalLine + dwLine);
  DWORD dwError = 0;
  if (pVoiceLine->dwIsRecording(&dwError)) {
    TLineCfg config = {};
    GetLineConfig(dwLine, &config);
    const DWORD dwBytes = pVoiceLine->dwGetRecordedBytes();
    // With the fax coder the cell shows bytes, page and state, the page word being taken from the
    // poll's status block. Other coders show only the byte count.
    const std::u16string text = config.dwRecordCoder == kFaxRecordCoder
                                    ? FaxProgress(dwBytes, status.dwEvent22Value, "...Receive", "EndReceive")
                                    : Ascii("%d", static_cast<int>(dwBytes));
    pList->SetCell(iRow, COL_RECORDED, -1, text.c_str());
    return;
  }
  // A recorder that failed: the recording stops and the row's record cells are cleared once. A line
  // without a recorder is left alone, so that the poll does not stop a stopped recording on every
  // tick nor clear the file name shown for a line that is only armed.
  if (!pVoiceLine->blHasRecorder()) return;
  pVoiceLine->dwStopRecord();
  pList->SetCell(iRow, COL_RECORD_FILE, -1, u"");
  pList->SetCell(iRow, COL_RECORDED, -1, u"0");
}

void CTQuillMBoard::_ShowPlayProgress(CTListView* pList, DWORD dwLine, const TLineStatus& status) {
  CTVoiceLine* pVoiceLine = lpGetVoiceResource(dwLine);
  if (!pVoiceLine) return;
  const int iRow = static_cast<int>(m_dwFirstGlobalLine + dwLine);
  DWORD dwError = 0;
  if (pVoiceLine->dwIsPlaying(&dwError)) {
    const DWORD dwPosition = pVoiceLine->dwGetPlayPosition();
    // Position 0 leaves the "0" that dwStartPlayback wrote.
    if (dwPosition == 0) return;
    const std::u16string text = pVoiceLine->dwGetPlayFileKind() == PLAY_FILE_HFM
                                    ? FaxProgress(dwPosition, status.dwEvent22Value, "...Send", " EndSend")
                                    : Ascii("%d", static_cast<int>(dwPosition));
    pList->SetCell(iRow, COL_PLAYED, -1, text.c_str());
    return;
  }
  // Not playing and no error means there is nothing to report, so the row keeps its content.
  if (dwError == 0) return;
  pVoiceLine->dwStopPlay();
  // Reaching the end of the file is the normal finish: the playback is stopped and the last count
  // stays visible. Any other error replaces it with the error image.
  if (dwError != ERROR_HANDLE_EOF) pList->SetCell(iRow, COL_PLAYED, IMG_VOICE_ERROR, nullptr);
}
