// CTVoiceLine: the line's voice device, player and recorder.
#include <CTVoiceLine.h>

#include <CTPlay.h>
#include <CTQuillMBoard.h>
#include <CTRecord.h>
#include <CTLockScope.h>
#include <CTText.h>

#include <cstdio>

#include <quill/device_names.h>
#include <quill/voice_formats.h>

namespace {

DWORD dwStartOverlapped(BOOL blDone, OVERLAPPED* pOverlapped) {
  // A transfer that completes at once sets the event here, so a thread waiting on it goes on just
  // as it would after a pending one.
  if (blDone) {
    SetEvent(pOverlapped->hEvent);
    return 0;
  }
  // For a transfer under way this is ERROR_IO_PENDING, which the player and recorder take as
  // success.
  return GetLastError();
}

}  // namespace

// The device is not opened here: the first dwStartPlay or dwStartRecord does it, and it is closed
// again when neither side is marked as running.
CTVoiceLine::CTVoiceLine(CTQuillMBoard* pBoard, DWORD dwLine) : m_pBoard(pBoard), m_dwLine(dwLine) {}

CTVoiceLine::~CTVoiceLine() {
  dwStopPlay();
  dwStopRecord();
  // The device is closed last, because destroying a player or recorder still cancels and checks
  // its transfers on the handle.
  CTLockScope lock(m_Lock);
  m_pPlay.reset();
  m_pRecord.reset();
  _CloseDevice();
}

DWORD CTVoiceLine::_dwOpenDevice() {
  // Playing and recording share one handle, so the side that starts second finds it open.
  if (m_hDevice != INVALID_HANDLE_VALUE) return 0;
  char szName[64];
  std::snprintf(szName, sizeof(szName), QUILLMX_VOICE_WIN32_FORMAT, static_cast<int>(m_pBoard->dwGetBoardHandle()),
                static_cast<int>(m_dwLine));
  // The overlapped flag lets a read and a write be in flight on the handle together; share mode 0
  // refuses a second open.
  m_hDevice = CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  return m_hDevice == INVALID_HANDLE_VALUE ? GetLastError() : 0;
}

void CTVoiceLine::_CloseDevice() {
  if (m_hDevice == INVALID_HANDLE_VALUE) return;
  CloseHandle(m_hDevice);
  m_hDevice = INVALID_HANDLE_VALUE;
}

// A player that has finished or failed does not count, so dwStartPlay may replace it without a
// dwStopPlay in between.
BOOL CTVoiceLine::_blPlayRuns() const { return m_pPlay && m_pPlay->dwGetCodec() != 0 && m_pPlay->dwGetError() == 0; }

DWORD CTVoiceLine::dwStartPlay() {
  CTLockScope lock(m_Lock);
  if (_blPlayRuns()) return 1;
  if (DWORD dwError = _dwOpenDevice()) return dwError;
  m_pPlay.reset();
  TLineCfg config = {};
  GetLineConfig(&config);
  m_pPlay = std::make_unique<CTPlay>(this);
  // The player's own code tells a missing file from a bad codec or a refused device.
  if (DWORD dwError = m_pPlay->dwStart(config.wszPlayFile, config.dwPlayLoop)) {
    m_pPlay.reset();
    m_dwPlaying = 0;
    if (!m_dwRecording) _CloseDevice();
    return dwError;
  }
  m_dwPlaying = 1;
  m_dwPlaySize = m_pPlay->dwGetDataSize();
  return 0;
}

DWORD CTVoiceLine::dwStartRecord(DWORD dwMode) {
  CTLockScope lock(m_Lock);
  // m_dwRecording stays set when the record thread ends by itself, so dwStopRecord must come
  // before the next start.
  if (m_dwRecording) return 1;
  if (DWORD dwError = _dwOpenDevice()) return dwError;
  m_pRecord = std::make_unique<CTRecord>(this);
  // Mode 9 is accepted as another number for fax reception.
  DWORD dwError = m_pRecord->dwStart(dwMode == 9 ? VOICE_MODE_FAX_RECEIVE : dwMode);
  if (dwError != 0) {
    m_pRecord.reset();
    if (!m_dwPlaying) _CloseDevice();
    return dwError;
  }
  m_dwRecording = 1;
  return 0;
}

DWORD CTVoiceLine::dwStopPlay() {
  CTLockScope lock(m_Lock);
  if (!m_pPlay || !m_dwPlaying) return 1;
  // Destroying the player stops its thread, so this comes before the handle is closed.
  m_pPlay.reset();
  m_dwPlaying = 0;
  if (!m_dwRecording) _CloseDevice();
  return 0;
}

DWORD CTVoiceLine::dwStopRecord() {
  CTLockScope lock(m_Lock);
  if (!m_pRecord || !m_dwRecording) return 1;
  m_pRecord.reset();
  m_dwRecording = 0;
  if (!m_dwPlaying) _CloseDevice();
  return 0;
}

DWORD CTVoiceLine::dwIsPlaying(DWORD* pdwError) {
  CTLockScope lock(m_Lock);
  if (!m_pPlay) return 0;
  if (DWORD dwError = m_pPlay->dwGetError()) {
    // Written just when there is an error, so callers set the variable beforehand.
    // ERROR_HANDLE_EOF arrives this way when a file has played to its end.
    if (pdwError) *pdwError = dwError;
    return 0;
  }
  return m_pPlay->dwGetCodec();
}

DWORD CTVoiceLine::dwIsRecording(DWORD* pdwError) {
  CTLockScope lock(m_Lock);
  if (m_pRecord) {
    if (DWORD dwError = m_pRecord->dwGetError()) {
      if (pdwError) *pdwError = dwError;
      return 0;
    }
  }
  return m_dwRecording;
}

BOOL CTVoiceLine::blHasPlayer() {
  CTLockScope lock(m_Lock);
  return m_pPlay != nullptr;
}

BOOL CTVoiceLine::blHasRecorder() {
  CTLockScope lock(m_Lock);
  return m_pRecord != nullptr;
}

DWORD CTVoiceLine::dwGetPlayPosition() {
  CTLockScope lock(m_Lock);
  // dwStartPlay stored the size, so after a stop the position reads as the end of the last file.
  if (!m_pPlay) return m_dwPlaySize;
  return m_pPlay->dwGetError() ? 0 : m_pPlay->dwGetPlayedBytes();
}

DWORD CTVoiceLine::dwGetPlaySize() {
  CTLockScope lock(m_Lock);
  return m_pPlay ? m_pPlay->dwGetDataSize() : 0;
}

DWORD CTVoiceLine::dwGetPlayFileKind() {
  CTLockScope lock(m_Lock);
  return m_pPlay ? m_pPlay->dwGetFileKind() : 0;
}

void CTVoiceLine::GetPlayFileName(WCHAR* pwszName, DWORD cchName) {
  CTLockScope lock(m_Lock);
  CopyText(pwszName, cchName, m_pPlay ? m_pPlay->pwszGetFileName() : u"");
}

void CTVoiceLine::SetPlayLoop(DWORD dwLoop) {
  CTLockScope lock(m_Lock);
  if (m_pPlay) m_pPlay->SetLoop(dwLoop);
}

DWORD CTVoiceLine::dwGetRecordedBytes() {
  CTLockScope lock(m_Lock);
  return m_pRecord ? m_pRecord->dwGetRecordedBytes() : 0;
}

void CTVoiceLine::GetRecordFileName(WCHAR* pwszName, DWORD cchName) {
  CTLockScope lock(m_Lock);
  if (m_pRecord) {
    m_pRecord->GetFileName(pwszName, cchName);
  } else {
    CopyText(pwszName, cchName, u"");
  }
}

DWORD CTVoiceLine::dwSetRecordFileMode(DWORD dwDiskMode) {
  CTLockScope lock(m_Lock);
  return m_pRecord ? m_pRecord->dwSetFileMode(dwDiskMode) : 0;
}

DWORD CTVoiceLine::dwWrite(const void* pBuffer, DWORD dwLength, CEvent* pEvent) {
  DWORD dwReads = 0;
  m_pBoard->dwGetPolledFaxWord(m_dwLine, &dwReads);
  m_dwReadsAtWrite = dwReads;
  pEvent->Reset();
  m_WriteOverlapped = {};
  m_WriteOverlapped.hEvent = pEvent->hGetHandle();
  DWORD dwDone = 0;
  return dwStartOverlapped(WriteFile(m_hDevice, pBuffer, dwLength, &dwDone, &m_WriteOverlapped), &m_WriteOverlapped);
}

DWORD CTVoiceLine::dwRead(void* pBuffer, DWORD dwLength, CEvent* pEvent, DWORD* pdwDone) {
  pEvent->Reset();
  // Reads have an OVERLAPPED of their own, so recording does not disturb a write in flight.
  m_ReadOverlapped = {};
  m_ReadOverlapped.hEvent = pEvent->hGetHandle();
  *pdwDone = 0;
  return dwStartOverlapped(ReadFile(m_hDevice, pBuffer, dwLength, pdwDone, &m_ReadOverlapped), &m_ReadOverlapped);
}

DWORD CTVoiceLine::dwGetWriteResult(DWORD* pdwDone) {
  *pdwDone = 0;
  // FALSE means no waiting: a write in flight gives ERROR_IO_INCOMPLETE, which
  // CTPlay::_dwFinishWrite polls for.
  return GetOverlappedResult(m_hDevice, &m_WriteOverlapped, pdwDone, FALSE) ? 0 : GetLastError();
}

DWORD CTVoiceLine::dwGetReadResult(DWORD* pdwDone) {
  *pdwDone = 0;
  return GetOverlappedResult(m_hDevice, &m_ReadOverlapped, pdwDone, FALSE) ? 0 : GetLastError();
}

BOOL CTVoiceLine::blCancelIo(BOOL blWrite) {
  // Naming the OVERLAPPED cancels that transfer alone, so stopping the playback leaves a pending
  // read untouched.
  return CancelIoEx(m_hDevice, blWrite ? &m_WriteOverlapped : &m_ReadOverlapped);
}

DWORD CTVoiceLine::dwSetVoiceMode(DWORD dwMode) { return m_pBoard->dwSetVoiceMode(m_dwLine, dwMode); }

// The driver clears the fax word when a fax write starts; a read made while the last block was written may
// still hold the end of an earlier fax, so only the reads begun after it count.
DWORD CTVoiceLine::dwGetFaxEndFlag() {
  DWORD dwReads = 0;
  const DWORD dwWord = m_pBoard->dwGetPolledFaxWord(m_dwLine, &dwReads);
  if (dwReads - m_dwReadsAtWrite < 2) return 0;
  return (dwWord & FAX_STATUS_ENDED) != 0;
}

void CTVoiceLine::GetLineConfig(TLineCfg* pConfig) const { m_pBoard->GetLineConfig(m_dwLine, pConfig); }
