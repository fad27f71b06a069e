// CTPlay: the play thread and its file.
//
// Each write carries a header {threshold, codec} and up to 16 KB of data; the
// driver completes it once no more than the threshold waits to be played, so
// the thread keeps about 8 KB queued. The last block has threshold 0 (it
// completes when everything has played) and, for WAV, a tail of silence that
// covers the board's own buffering.
#include <CTPlay.h>

#include <CTQuillMBoard.h>
#include <CTText.h>
#include <CTVoiceLine.h>

#include <cstring>

#include <gantrel.h>

#include "VoiceIoLoop.h"

namespace {

// Plays one WAV or fax file on a voice line from a thread of its own. dwStart creates the events,
// opens the file, writes a bare header, turns voice mode on and starts the thread, which hands
// RunVoiceIo a step that checks the last write and issues the next block. The steps share one
// buffer, so a write has to end before the buffer is filled again. m_dwCodec doubles as the
// running flag: nonzero refuses another dwStart, and the zero set by dwStop tells the thread to
// finish.
constexpr DWORD kFaxWaitMs = 200;
constexpr DWORD kStopWaitMs = 3000;
constexpr DWORD kThreadStartFailed = 110;
constexpr DWORD kHeaderWaitMs = 1000;

// Bytes of silence added to the last block of a WAV file, by codec.
DWORD dwTailBytes(DWORD dwCodec) {
  // At 8000 samples a second, 1280 bytes of mu-law or A-law and 2560 bytes of 16-bit PCM both last
  // 160 ms; 130 bytes are two GSM blocks of 65, or 80 ms.
  switch (dwCodec) {
    case VOICE_CODEC_MULAW:
    case VOICE_CODEC_ALAW:
      return 1280;
    case VOICE_CODEC_PCM16:
      return 2560;
    case VOICE_CODEC_MSGSM:
      return 130;
    default:
      return 0;
  }
}

BYTE bSilence(DWORD dwCodec) {
  // Zero is silence in PCM, but in mu-law it is close to the largest amplitude, so the companded
  // codecs need a fill byte of their own.
  switch (dwCodec) {
    case VOICE_CODEC_MULAW:
      return 0xFF;
    case VOICE_CODEC_ALAW:
      return 0xD5;
    default:
      return 0;
  }
}

}  // namespace

CTPlay::CTPlay(CTVoiceLine* pVoiceLine)
    : m_pVoiceLine(pVoiceLine), m_pBoard(pVoiceLine->lpGetBoard()), m_dwLine(pVoiceLine->dwGetLine()) {}

CTPlay::~CTPlay() { dwStop(); }

DWORD CTPlay::_dwOpenFile(const WCHAR* pwszPath) {
  if (!pwszPath || !pwszPath[0]) return ERROR_INVALID_PARAMETER;
  // m_dwFileKind is not cleared when playback ends, so an object takes one file; CTVoiceLine
  // builds a new CTPlay for each playback.
  if (m_dwFileKind != PLAY_FILE_NONE) return 1;
  TFile probe;
  if (DWORD dwError = probe.dwOpen(pwszPath, TFILE_READ)) return dwError;
  char achMagic[4] = {};
  DWORD dwDone = 0;
  if (DWORD dwError = probe.dwRead(achMagic, sizeof(achMagic), &dwDone)) return dwError;
  probe.Close();
  if (dwDone == 4 && std::memcmp(achMagic, "RIFF", 4) == 0) {
    if (DWORD dwError = m_WavFile.dwOpen(pwszPath)) return dwError;
    if (!blIsVoiceCodec(m_WavFile.dwCodec)) {
      m_WavFile.dwClose();
      return ERROR_BAD_FORMAT;
    }
    m_dwCodec = m_WavFile.dwCodec;
    m_dwDataSize = m_WavFile.dwGetDataSize();
    m_dwFileKind = PLAY_FILE_WAV;
  } else if (dwDone == 4 && std::memcmp(achMagic, "*DCS", 4) == 0) {
    if (DWORD dwError = m_FaxFile.dwOpen(pwszPath, TFILE_READ)) return dwError;
    DWORD dwSize = 0;
    if (DWORD dwError = m_FaxFile.dwGetSize(&dwSize)) {
      m_FaxFile.Close();
      return dwError;
    }
    // Fax data has no codec, so the mode number goes into the block headers and keeps m_dwCodec
    // nonzero while the fax plays.
    m_dwCodec = VOICE_MODE_FAX_TRANSMIT;
    m_dwDataSize = dwSize;
    m_dwFileKind = PLAY_FILE_HFM;
  } else {
    return ERROR_BAD_FORMAT;
  }
  CopyPath(m_wszFile, pwszPath);
  return 0;
}

void CTPlay::_CloseFile() {
  m_WavFile.dwClose();
  m_FaxFile.Close();
}

void CTPlay::_CloseAll() {
  _CloseFile();
  m_StopEvent.Close();
  m_IoEvent.Close();
  m_FinishedEvent.Close();
}

DWORD CTPlay::dwStart(const WCHAR* pwszPath, DWORD dwLoop) {
  if (m_dwCodec != 0) return ERROR_BUSY;
  DWORD dwError = 0;
  for (CEvent* pEvent : {&m_StopEvent, &m_IoEvent, &m_FinishedEvent}) {
    if (!dwError) dwError = pEvent->dwCreate(TRUE, FALSE);
  }
  if (!dwError) dwError = _dwOpenFile(pwszPath);
  if (!dwError) {
    m_dwLoop = dwLoop;
    m_dwEndOfFile = 0;
    m_dwPlayedBytes = 0;
    m_dwError = 0;
    m_StopEvent.Reset();
    m_FinishedEvent.Reset();
    m_Buffer.Header = {kThreshold, m_dwCodec};
    dwError = _dwWriteHeaderAlone();  // ends an earlier playback of the line
  }
  if (!dwError) dwError = m_pVoiceLine->dwSetVoiceMode(1);
  if (!dwError) dwError = m_Thread.dwCreate(ThreadEntry, this, 0);
  // The first failure skips the remaining steps and ends up here; clearing m_dwCodec keeps the
  // object from looking as if it were playing.
  if (dwError) {
    m_dwCodec = 0;
    _CloseAll();
  }
  return dwError;
}

DWORD CTPlay::dwStop() {
  // Cleared before the wait so that the thread's next block becomes the closing header. Files and
  // events are closed after the thread has stopped, because it uses them to the end.
  m_dwCodec = 0;
  _StopThread();
  DWORD dwResult = m_pVoiceLine->dwSetVoiceMode(0);
  _CloseAll();
  return dwResult;
}

DWORD CTPlay::_dwWriteHeaderAlone() {
  DWORD dwError = m_pVoiceLine->dwWrite(&m_Buffer.Header, sizeof(m_Buffer.Header), &m_IoEvent);
  if (dwError != ERROR_IO_PENDING) return dwError;
  dwError = _dwFinishWrite(kHeaderWaitMs);
  // A header still pending after kHeaderWaitMs is cancelled by _dwFinishWrite, and that does not
  // count as a failed start.
  return dwError == ERROR_OPERATION_ABORTED ? 0 : dwError;
}

// Waits for the write in flight, cancelling it after the time; its result.
DWORD CTPlay::_dwFinishWrite(DWORD dwMilliseconds) {
  DWORD dwDone = 0;
  DWORD dwError = m_pVoiceLine->dwGetWriteResult(&dwDone);
  if (dwError != ERROR_IO_INCOMPLETE) return dwError;
  // Cancelling is only a request: the loop below goes on until the write has ended, because the
  // driver may use the buffer and the OVERLAPPED until then.
  if (m_IoEvent.dwWait(dwMilliseconds) != 0) m_pVoiceLine->blCancelIo(TRUE);
  while ((dwError = m_pVoiceLine->dwGetWriteResult(&dwDone)) == ERROR_IO_INCOMPLETE) m_IoEvent.dwWait(kHeaderWaitMs);
  return dwError;
}

DWORD CTPlay::_dwReadData(BYTE* pBuffer, DWORD dwBytes, DWORD* pdwDone) {
  return m_dwFileKind == PLAY_FILE_WAV ? m_WavFile.dwRead(pBuffer, dwBytes, pdwDone)
                                       : m_FaxFile.dwRead(pBuffer, dwBytes, pdwDone);
}

BOOL CTPlay::_blFileExhausted() {
  if (m_dwFileKind == PLAY_FILE_WAV) return m_WavFile.dwGetDataPointer() >= m_WavFile.dwGetDataSize();
  DWORD dwPointer = 0;
  // A failed position query counts as the end, so the playback finishes instead of reading on.
  return m_FaxFile.dwGetPointer(&dwPointer) != 0 || dwPointer >= m_dwDataSize;
}

DWORD CTPlay::_dwRewind() {
  // The position starts over with each pass of a loop.
  m_dwPlayedBytes = 0;
  return m_dwFileKind == PLAY_FILE_WAV ? m_WavFile.dwRewind() : m_FaxFile.dwSetPointer(0, FILE_BEGIN);
}

// After the last fax block: 38 once the line reports the fax sent, 1223 on stop, else 0.
DWORD CTPlay::_dwWaitForFaxSent() {
  // This is one poll: 0 means neither has happened yet, and the step runs again with no bytes to
  // write.
  if (m_pVoiceLine->dwGetFaxEndFlag()) return ERROR_HANDLE_EOF;
  return m_StopEvent.dwWait(kFaxWaitMs) == 0 ? ERROR_CANCELLED : 0;
}

DWORD CTPlay::_dwReadBlock() {
  m_Buffer.Header = {kThreshold, m_dwCodec};
  m_dwTail = 0;
  if (m_dwEndOfFile) {
    m_dwBytes = 0;
    return m_dwFileKind == PLAY_FILE_WAV ? ERROR_HANDLE_EOF : _dwWaitForFaxSent();
  }
  DWORD dwDone = 0;
  if (DWORD dwError = _dwReadData(m_Buffer.bData, kBlockBytes, &dwDone)) return dwError;
  // The rewind waits for an empty read, so a short block at the end of the file is still played
  // before the loop starts over.
  if (dwDone == 0 && m_dwLoop) {
    if (DWORD dwError = _dwRewind()) return dwError;
    if (DWORD dwError = _dwReadData(m_Buffer.bData, kBlockBytes, &dwDone)) return dwError;
    if (dwDone == 0) return ERROR_HANDLE_EOF;  // nothing to loop over
  }
  m_dwBytes = dwDone;
  // Tested right after the read so that the block with the last data carries threshold 0 itself.
  // If m_dwLoop is cleared after that data went out, the next read gives 0 bytes and a WAV block
  // holds just the tail.
  if (_blFileExhausted() && !m_dwLoop) {
    m_Buffer.Header.dwThreshold = 0;
    m_dwEndOfFile = 1;
    if (m_dwFileKind == PLAY_FILE_WAV) {
      m_dwTail = dwTailBytes(m_dwCodec);
      // The tail follows up to kBlockBytes of data, so bData needs room for 2560 bytes more, the
      // largest tail.
      std::memset(m_Buffer.bData + m_dwBytes, bSilence(m_dwCodec), m_dwTail);
      m_dwBytes += m_dwTail;
    }
  }
  return 0;
}

DWORD CTPlay::_dwWriteNextBlock() {
  if (m_dwCodec == 0) {
    m_Buffer.Header.dwThreshold = 0;
    m_pVoiceLine->dwWrite(&m_Buffer.Header, sizeof(m_Buffer.Header), &m_IoEvent);
    m_StopEvent.Set();
    return 0;
  }
  if (DWORD dwError = _dwReadBlock()) return dwError;
  if (m_dwBytes == 0) return 0;
  // The count is the position reached when this write completes, that is, with the threshold still
  // queued. With 16 KB blocks and an 8 KB threshold, a 36 KB file gives 8, then 8 + 16 = 24, then
  // 24 + 4 + 8 = 36 KB; the silence is not counted.
  if (m_dwEndOfFile) {
    m_dwPlayedBytes += m_dwBytes - m_dwTail + kThreshold;
  } else if (m_dwPlayedBytes == 0) {
    m_dwPlayedBytes = kThreshold;
  } else {
    m_dwPlayedBytes += m_dwBytes;
  }
  DWORD dwError = m_pVoiceLine->dwWrite(&m_Buffer, sizeof(m_Buffer.Header) + m_dwBytes, &m_IoEvent);
  return dwError == ERROR_IO_PENDING ? 0 : dwError;
}

DWORD CTPlay::_dwCheckWrite() {
  if (m_dwEndOfFile) return m_dwFileKind == PLAY_FILE_WAV ? ERROR_HANDLE_EOF : _dwWaitForFaxSent();
  DWORD dwDone = 0;
  return m_pVoiceLine->dwGetWriteResult(&dwDone);
}

DWORD WINAPI CTPlay::ThreadEntry(LPVOID pContext) { return static_cast<CTPlay*>(pContext)->_dwRun(); }

DWORD CTPlay::_dwRun() {
  // The first block goes out before the loop, whose step begins by checking a write.
  if (DWORD dwError = _dwWriteNextBlock()) {
    m_dwError = dwError;
    _EndThread();
    return kThreadStartFailed;
  }
  RunVoiceIo(m_StopEvent, m_IoEvent, m_pVoiceLine, TRUE, [this] {
    DWORD dwError = _dwCheckWrite();
    if (!dwError) dwError = _dwWriteNextBlock();
    // The normal end is stored as well: ERROR_HANDLE_EOF in m_dwError makes CTVoiceLine report the
    // line as no longer playing.
    if (dwError) m_dwError = dwError;
    return dwError == 0;
  });
  _EndThread();
  return 0;
}

void CTPlay::_EndThread() {
  _CloseFile();
  _dwFinishWrite(0);  // a write may still be in flight after a failed wait
  m_Buffer.Header.dwThreshold = 0;
  m_pVoiceLine->dwWrite(&m_Buffer.Header, sizeof(m_Buffer.Header), &m_IoEvent);
  m_dwPlayedBytes = m_dwDataSize;
  _dwFinishWrite(kFaxWaitMs);
  // Cleared just for a file sent to its end; after a failure the codec stays and m_dwError marks
  // the playback as over.
  if (m_dwEndOfFile) m_dwCodec = 0;
  // Set last, because dwStop closes the events and the object may be destroyed once the thread is
  // taken as finished.
  m_FinishedEvent.Set();
}

void CTPlay::_StopThread() {
  StopVoiceThread(m_Thread, m_StopEvent, m_FinishedEvent, kStopWaitMs,
                  u"'CTPlay::_StopThread()'. Find your error, programmer! Play thread terminated...\n");
}
