// CTPlay: plays one WAV or HFM (fax) file to a line from a worker thread with
// overlapped writes of the voice device's play blocks, optionally in a loop.
#pragma once

#include <atomic>

#include <CEvent.h>
#include <CThread.h>
#include <TFile.h>
#include <TWavFile.h>
#include <windows.h>

#include <quill/voice_formats.h>

class CTVoiceLine;
class CTQuillMBoard;

enum TPlayFileKind : DWORD {
  PLAY_FILE_NONE = 0,
  PLAY_FILE_WAV = 1,
  PLAY_FILE_HFM = 2,
};

class CTPlay {
 public:
  static constexpr DWORD kBlockBytes = 16384;
  static constexpr DWORD kThreshold = 8192;
  static constexpr DWORD kMaxTail = 2560;

  explicit CTPlay(CTVoiceLine* pVoiceLine);
  CTPlay(const CTPlay&) = delete;
  CTPlay& operator=(const CTPlay&) = delete;
  ~CTPlay();  // dwStop

  DWORD dwStart(const WCHAR* pwszPath, DWORD dwLoop);  // 170 while playing
  DWORD dwStop();                                       // the voice-mode request's result

  DWORD dwGetCodec() const { return m_dwCodec; }
  void SetLoop(DWORD dwLoop) { m_dwLoop = dwLoop; }
  DWORD dwGetFileKind() const { return m_dwFileKind; }
  DWORD dwGetPlayedBytes() const { return m_dwPlayedBytes; }
  DWORD dwGetDataSize() const { return m_dwDataSize; }
  DWORD dwGetError() const { return m_dwError; }
  const WCHAR* pwszGetFileName() const { return m_wszFile; }

 private:
  static DWORD WINAPI ThreadEntry(LPVOID pContext);
  DWORD _dwRun();
  DWORD _dwOpenFile(const WCHAR* pwszPath);
  void _CloseFile();
  void _CloseAll();
  DWORD _dwReadData(BYTE* pBuffer, DWORD dwBytes, DWORD* pdwDone);
  BOOL _blFileExhausted();
  DWORD _dwRewind();
  DWORD _dwWaitForFaxSent();
  DWORD _dwReadBlock();
  DWORD _dwWriteNextBlock();
  DWORD _dwCheckWrite();
  DWORD _dwWriteHeaderAlone();
  DWORD _dwFinishWrite(DWORD dwMilliseconds);
  void _EndThread();
  void _StopThread();

  CTVoiceLine* m_pVoiceLine;
  CTQuillMBoard* m_pBoard;
  DWORD m_dwLine;
  std::atomic<DWORD> m_dwCodec{0};
  CEvent m_StopEvent;
  CEvent m_IoEvent;
  CEvent m_FinishedEvent;
  CThread m_Thread;
  struct {
    TVoicePlayHeader Header;
    BYTE bData[kBlockBytes + kMaxTail];  // room for the end-of-file tail after a full block
  } m_Buffer = {};
  TWavFile m_WavFile;
  TFile m_FaxFile;
  DWORD m_dwBytes = 0;
  DWORD m_dwTail = 0;
  std::atomic<DWORD> m_dwLoop{0};
  DWORD m_dwEndOfFile = 0;
  DWORD m_dwFileKind = PLAY_FILE_NONE;
  std::atomic<DWORD> m_dwPlayedBytes{0};
  DWORD m_dwDataSize = 0;
  WCHAR m_wszFile[256] = {};
  std::atomic<DWORD> m_dwError{0};
};
