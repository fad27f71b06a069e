// CTRecord: the record thread and the record files.
#include <CTRecord.h>

#include <CTQuillMBoard.h>
#include <CTLockScope.h>
#include <CTText.h>
#include <CTVoiceLine.h>

#include <cstring>

#include <gantrel.h>

#include "VoiceIoLoop.h"

namespace {

// Records a line's voice, fax or oscilloscope data to files from a thread of its own. dwStart
// opens the files, sets the board's record mode and starts the thread, whose step checks the read,
// writes the block out and issues the next read into the same buffer. dwSetFileMode can swap the
// files while the thread runs, so opening, writing and closing them happen under m_FileLock.
// m_dwMode is both the format and the running flag: at 0 the thread sets its own stop event.
constexpr DWORD kStopWaitMs = 3000;
constexpr DWORD kThreadStartFailed = 110;
constexpr DWORD kReadBytes = sizeof(TVoiceRecordHeader) + CTRecord::kBlockBytes;
// The order must match the order of the lane switches in _dwOpenFiles and of the interleaved
// samples in _dwWriteLanes.
constexpr const char16_t* kLaneSuffix[LANE_COUNT] = {u"W0", u"W1", u"UW", u"Us"};

// The rows below are indexed by record mode, so their order is fixed. The GSM rate follows from
// the block: 65 bytes hold 320 samples, and 8000 / 320 * 65 = 1625 bytes a second.
struct TWavFormat {
  WORD wFormatTag;
  DWORD dwAvgBytesPerSec;
  WORD wBlockAlign;
  WORD wBitsPerSample;
  WORD wSamplesPerBlock;  // GSM extra format data, 0 for none
};

// The WAV formats of the record modes 1-8.
constexpr TWavFormat kRecordFormats[VOICE_CODEC_LAST + 1] = {
    {},
    {WAVE_FORMAT_GSM610, 1625, 65, 0, 320},
    {WAVE_FORMAT_MULAW, 8000, 1, 8, 0},
    {WAVE_FORMAT_ALAW, 8000, 1, 8, 0},
    {WAVE_FORMAT_PCM, 16000, 2, 16, 0},
    {WAVE_FORMAT_GSM610, 1625, 65, 0, 320},
    {WAVE_FORMAT_UNKNOWN, 0, 0, 0, 0},
    {WAVE_FORMAT_UNKNOWN, 0, 0, 0, 0},
    {WAVE_FORMAT_UNKNOWN, 0, 0, 0, 0},
};

std::u16string LocalStamp() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  return RecordStamp(now);
}

}  // namespace

CTRecord::CTRecord(CTVoiceLine* pVoiceLine)
    : m_pVoiceLine(pVoiceLine), m_pBoard(pVoiceLine->lpGetBoard()), m_dwLine(pVoiceLine->dwGetLine()) {
  pVoiceLine->GetLineConfig(&m_LineCfg);
}

CTRecord::~CTRecord() { dwStop(); }

DWORD CTRecord::dwStart(DWORD dwMode) {
  if (m_dwMode != 0) return ERROR_BUSY;
  m_pVoiceLine->GetLineConfig(&m_LineCfg);
  if (!blIsStringTerminated(m_LineCfg.wszRecordFile, 256)) return ERROR_INVALID_NAME;
  DWORD dwError = 0;
  for (CEvent* pEvent : {&m_StopEvent, &m_IoEvent, &m_FinishedEvent}) {
    if (!dwError) dwError = pEvent->dwCreate(TRUE, FALSE);
  }
  m_dwMode = dwMode;
  m_dwError = 0;
  if (!dwError) {
    CTLockScope lock(m_FileLock);
    dwError = _dwOpenFiles(m_LineCfg.wszRecordFile, m_LineCfg.dwDiskWriteMode);
  }
  if (!dwError) dwError = m_pBoard->dwSetRecordMode(m_dwLine, dwMode);
  if (!dwError) {
    m_Buffer.Header = {};
    m_StopEvent.Reset();
    m_FinishedEvent.Reset();
    dwError = m_Thread.dwCreate(ThreadEntry, this, 0);
  }
  if (dwError) {
    m_dwMode = 0;
    _CloseAll();
  }
  return dwError;
}

DWORD CTRecord::dwStop() {
  // Cleared first so that the thread issues no further read once it sees the zero; the files and
  // events go last, after the thread has stopped using them.
  m_dwMode = 0;
  DWORD dwResult = m_pBoard->dwSetRecordMode(m_dwLine, 0);
  _StopThread();
  _CloseAll();
  return dwResult;
}

void CTRecord::_CloseAll() {
  {
    CTLockScope lock(m_FileLock);
    _CloseFiles();
  }
  m_StopEvent.Close();
  m_IoEvent.Close();
  m_FinishedEvent.Close();
}

DWORD CTRecord::dwSetFileMode(DWORD dwDiskMode) {
  CTLockScope lock(m_FileLock);
  // The oscillogram's lanes keep their files: the disk mode does not apply to them.
  if (m_dwMode != 0 && m_dwMode != VOICE_MODE_OSCILLOSCOPE) {
    _CloseFiles();
    if (dwDiskMode == DISK_WRITE_STAMPED || dwDiskMode == DISK_WRITE_ONE_FILE) {
      WCHAR wszCurrent[256];
      CopyPath(wszCurrent, m_wszFileName);
      if (DWORD dwError = _dwOpenFiles(wszCurrent, dwDiskMode)) {
        m_dwError = dwError;
        m_StopEvent.Set();
        return dwError;
      }
    }
  }
  m_dwDiskMode = dwDiskMode;
  return 0;
}

void CTRecord::GetFileName(WCHAR* pwszName, DWORD cchName) {
  if (m_dwMode == VOICE_MODE_OSCILLOSCOPE) {
    CopyText(pwszName, cchName, u"Oscilloscope data");
    return;
  }
  CTLockScope lock(m_FileLock);
  CopyText(pwszName, cchName, m_wszFileName);
}

DWORD CTRecord::_dwOpenFiles(const WCHAR* pwszTemplate, DWORD dwDiskMode) {
  const DWORD dwMode = m_dwMode;
  if (m_pWavFile) return 1;
  if (!pwszTemplate || !pwszTemplate[0]) return ERROR_INVALID_PARAMETER;
  const BOOL blFax = dwMode == VOICE_MODE_FAX_RECEIVE;
  const BOOL blLanes = dwMode == VOICE_MODE_OSCILLOSCOPE;
  if (!blFax && !blLanes && !blIsVoiceCodec(dwMode)) return ERROR_INVALID_PARAMETER;
  m_dwRecordedBytes = 0;
  m_dwFaxBytes = 0;
  m_dwDiskMode = dwDiskMode;
  // Taken once, so that the lanes of one recording carry the same stamp.
  const std::u16string stamp = LocalStamp();
  if (blLanes) {
    const DWORD adwLane[LANE_COUNT] = {m_LineCfg.dwLaneW0, m_LineCfg.dwLaneW1, m_LineCfg.dwLaneUW, m_LineCfg.dwLaneUs};
    for (DWORD i = 0; i < LANE_COUNT; ++i) {
      // A lane switched off keeps a null pointer, which _dwWriteLanes skips.
      if (!adwLane[i]) continue;
      CopyPath(m_awszLaneName[i], LaneFileName(pwszTemplate, kLaneSuffix[i], stamp).c_str());
      auto pLane = std::make_unique<TWavFile>();
      if (DWORD dwError = pLane->dwCreate(m_awszLaneName[i], WAVE_FORMAT_PCM)) {
        _CloseFiles();
        return dwError;
      }
      // One 16-bit sample is 2 bytes, so 500 samples a second make 1000 bytes.
      pLane->dwSampleRate = 500;
      pLane->wChannels = 1;
      pLane->wBitsPerSample = 16;
      pLane->wBlockAlign = 2;
      pLane->dwAvgBytesPerSec = 1000;
      pLane->dwCodec = dwMode;
      m_apLaneFile[i] = std::move(pLane);
    }
    return 0;
  }
  WCHAR wszName[256];
  CopyPath(wszName, pwszTemplate);
  CleanLine(wszName);
  // RecordFileName drops an earlier stamp, so a name handed back by dwSetFileMode does not collect
  // them: rec[old].wav becomes rec, the new stamp and .wav.
  const std::u16string name = RecordFileName(wszName, dwDiskMode, blFax, stamp);
  if (dwDiskMode != DISK_WRITE_STAMPED && dwDiskMode != DISK_WRITE_ONE_FILE) {
    // Nothing is written; the name stays for a later change of the disk mode.
    CopyPath(m_wszFileName, wszName);
    return 0;
  }
  CopyPath(m_wszFileName, name.c_str());
  if (blFax) {
    DWORD dwError = m_FaxFile.dwCreate(m_wszFileName);
    if (dwError) _CloseFiles();
    return dwError;
  }
  const TWavFormat& format = kRecordFormats[dwMode];
  auto pWav = std::make_unique<TWavFile>();
  if (DWORD dwError = pWav->dwCreate(m_wszFileName, format.wFormatTag)) {
    _CloseFiles();
    return dwError;
  }
  pWav->dwSampleRate = 8000;
  pWav->wChannels = 1;
  pWav->dwAvgBytesPerSec = format.dwAvgBytesPerSec;
  pWav->wBlockAlign = format.wBlockAlign;
  pWav->wBitsPerSample = format.wBitsPerSample;
  if (format.wSamplesPerBlock) pWav->SetSamplesPerBlock(format.wSamplesPerBlock);
  pWav->dwCodec = dwMode;
  // Handed over once it is fully set up, so a failed create leaves m_pWavFile null.
  m_pWavFile = std::move(pWav);
  return 0;
}

void CTRecord::_CloseFiles() {
  m_pWavFile.reset();
  for (auto& pLane : m_apLaneFile) pLane.reset();
  if (m_FaxFile.blIsOpen()) {
    m_FaxFile.Close();
    // A fax file that received no data is removed; m_dwFaxBytes starts at 0 with each opening.
    if (m_dwFaxBytes == 0) DeleteFileW(m_wszFileName);
  }
}

// Starts the next read, unless the recording is over: stopped, or its fax has ended.
DWORD CTRecord::_dwQueryData(BOOL* pblEnded) {
  const DWORD dwMode = m_dwMode;
  *pblEnded = dwMode == 0 ||
              (dwMode == VOICE_MODE_FAX_RECEIVE && (m_Buffer.Header.VoxSampleCount & FAX_STATUS_ENDED) != 0);
  if (*pblEnded) return 0;
  m_dwBytes = 0;
  m_dwReadResult = m_pVoiceLine->dwRead(&m_Buffer, kReadBytes, &m_IoEvent, &m_dwBytes);
  if (m_dwReadResult == 0 || m_dwReadResult == ERROR_IO_PENDING) return 0;
  m_dwError = m_dwReadResult;
  return m_dwReadResult;
}

DWORD CTRecord::_dwCheckRead() {
  if (m_dwReadResult != ERROR_IO_PENDING) return 0;
  DWORD dwError = m_pVoiceLine->dwGetReadResult(&m_dwBytes);
  if (dwError) m_dwError = dwError;
  return dwError;
}

DWORD CTRecord::_dwWriteLanes(DWORD dwBytes) {
  // Samples of the four lanes alternate: 16 bytes are 8 samples, and lane 1 takes numbers 1 and 5.
  const DWORD dwSamples = dwBytes / 2;
  for (DWORD dwLane = 0; dwLane < LANE_COUNT; ++dwLane) {
    TWavFile* pLane = m_apLaneFile[dwLane].get();
    if (!pLane) continue;
    // The extra element covers a count that four does not divide: of 5 samples, lane 0 gets 2.
    int16_t asLane[kBlockBytes / 2 / LANE_COUNT + 1];
    DWORD dwCount = 0;
    for (DWORD i = dwLane; i < dwSamples; i += LANE_COUNT) {
      int16_t sSample;
      std::memcpy(&sSample, m_Buffer.bData + i * 2, sizeof(sSample));
      // The low byte moves into the high one, so 3 becomes 768; the unsigned step avoids shifting
      // a negative value.
      if (dwLane == LANE_US) sSample = static_cast<int16_t>(static_cast<uint16_t>(sSample) << 8);
      asLane[dwCount++] = sSample;
    }
    DWORD dwDone = 0;
    if (DWORD dwError = pLane->dwWrite(asLane, dwCount * sizeof(int16_t), &dwDone)) return dwError;
    m_dwRecordedBytes += dwDone;
  }
  return 0;
}

DWORD CTRecord::_dwWriteData() {
  CTLockScope lock(m_FileLock);
  const DWORD dwBytes = m_dwBytes > sizeof(TVoiceRecordHeader) ? m_dwBytes - sizeof(TVoiceRecordHeader) : 0;
  const BOOL blWrites = m_dwDiskMode == DISK_WRITE_STAMPED || m_dwDiskMode == DISK_WRITE_ONE_FILE;
  DWORD dwDone = dwBytes;
  DWORD dwError = 0;
  if (m_dwMode == VOICE_MODE_OSCILLOSCOPE) {
    dwError = _dwWriteLanes(dwBytes);
  } else if (m_dwMode == VOICE_MODE_FAX_RECEIVE && blWrites && m_FaxFile.blIsOpen()) {
    dwError = m_FaxFile.dwWrite(m_Buffer.bData, dwBytes, &dwDone);
    m_dwFaxBytes += dwDone;
    m_dwRecordedBytes += dwDone;
  } else if (blWrites && m_pWavFile) {
    dwError = m_pWavFile->dwWrite(m_Buffer.bData, dwBytes, &dwDone);
    m_dwRecordedBytes += dwDone;
  } else {
    m_dwRecordedBytes += dwBytes;
  }
  if (dwError) return dwError;
  return dwBytes == kBlockBytes || m_Buffer.Header.VoxMode != 0 ? 0 : ERROR_NO_DATA;
}

DWORD WINAPI CTRecord::ThreadEntry(LPVOID pContext) { return static_cast<CTRecord*>(pContext)->_dwRun(); }

DWORD CTRecord::_dwRun() {
  BOOL blEnded = FALSE;
  if (_dwQueryData(&blEnded)) {
    _EndThread();
    return kThreadStartFailed;
  }
  // A stop made before the first read leaves no read whose completion would end the wait.
  if (!blEnded) {
    RunVoiceIo(m_StopEvent, m_IoEvent, m_pVoiceLine, FALSE, [this, &blEnded] {
      if (_dwCheckRead()) return false;
      if (DWORD dwError = _dwWriteData()) {
        if (dwError != ERROR_NO_DATA) m_dwError = dwError;  // a short block ends the recording normally
        return false;
      }
      return _dwQueryData(&blEnded) == 0 && !blEnded;
    });
  }
  _EndThread();
  return 0;
}

void CTRecord::_EndThread() {
  // A read still in flight writes into the buffer: it ends before the thread does.
  DWORD dwDone = 0;
  if (m_pVoiceLine->dwGetReadResult(&dwDone) == ERROR_IO_INCOMPLETE) {
    m_pVoiceLine->blCancelIo(FALSE);
    while (m_pVoiceLine->dwGetReadResult(&dwDone) == ERROR_IO_INCOMPLETE) m_IoEvent.dwWait(kStopWaitMs);
  }
  {
    CTLockScope lock(m_FileLock);
    _CloseFiles();
  }
  m_FinishedEvent.Set();
}

void CTRecord::_StopThread() {
  StopVoiceThread(m_Thread, m_StopEvent, m_FinishedEvent, kStopWaitMs,
                  u"'CTRecord::_StopThread'.Find your error, programmer! Record thread terminated...\n");
}
