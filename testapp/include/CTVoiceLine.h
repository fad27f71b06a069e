// CTVoiceLine: the voice side of one line of an open board. It owns the line's
// voice device while a playback or a recording runs (the device takes one
// handle at a time), and at most one player and one recorder.
//
// Threads: the GUI thread and the poll thread start, stop and ask under
// m_Lock; the player's and the recorder's worker threads use the device
// primitives, each on its own OVERLAPPED, without the lock.
#pragma once

#include <atomic>
#include <memory>

#include <CCriticalSection.h>
#include <CEvent.h>
#include <windows.h>

#include <KorvetCfg.h>

class CTQuillMBoard;
class CTPlay;
class CTRecord;

class CTVoiceLine {
 public:
  CTVoiceLine(CTQuillMBoard* pBoard, DWORD dwLine);
  CTVoiceLine(const CTVoiceLine&) = delete;
  CTVoiceLine& operator=(const CTVoiceLine&) = delete;
  ~CTVoiceLine();  // stops playback and recording, closes the device

  // The line record's play file and loop flag; 1 while a playback runs.
  DWORD dwStartPlay();
  // Mode 1-8 codec, 9 fax receive (recorded as 17), 128 oscilloscope; 1 while recording.
  DWORD dwStartRecord(DWORD dwMode);
  DWORD dwStopPlay();    // 0, or 1 when nothing plays
  DWORD dwStopRecord();  // 0, or 1 when nothing records

  // The player's codec while it runs without error; 0 and its error once it has one.
  DWORD dwIsPlaying(DWORD* pdwError);
  // The recording flag; 0 and the recorder's error once it has one.
  DWORD dwIsRecording(DWORD* pdwError);
  BOOL blHasPlayer();
  BOOL blHasRecorder();

  DWORD dwGetPlayPosition();
  DWORD dwGetPlaySize();
  DWORD dwGetPlayFileKind();
  void GetPlayFileName(WCHAR* pwszName, DWORD cchName);
  void SetPlayLoop(DWORD dwLoop);
  DWORD dwGetRecordedBytes();
  void GetRecordFileName(WCHAR* pwszName, DWORD cchName);
  DWORD dwSetRecordFileMode(DWORD dwDiskMode);  // 0 when no recorder runs

  // Device primitives of the worker threads. The event is reset first; an
  // operation done at once sets it and gives 0, else the Win32 code (997 pending).
  DWORD dwWrite(const void* pBuffer, DWORD dwLength, CEvent* pEvent);
  DWORD dwRead(void* pBuffer, DWORD dwLength, CEvent* pEvent, DWORD* pdwDone);
  DWORD dwGetWriteResult(DWORD* pdwDone);  // without waiting
  DWORD dwGetReadResult(DWORD* pdwDone);
  BOOL blCancelIo(BOOL blWrite);  // the direction's own operation only
  DWORD dwSetVoiceMode(DWORD dwMode);
  // Bit 31 of the fax page word, as the poll last read it: a status read of its own would take
  // the line's events away from the poll.
  DWORD dwGetFaxEndFlag();

  CTQuillMBoard* lpGetBoard() const { return m_pBoard; }
  DWORD dwGetLine() const { return m_dwLine; }
  void GetLineConfig(TLineCfg* pConfig) const;

 private:
  DWORD _dwOpenDevice();
  void _CloseDevice();
  BOOL _blPlayRuns() const;

  HANDLE m_hDevice = INVALID_HANDLE_VALUE;
  CCriticalSection m_Lock;
  CTQuillMBoard* m_pBoard;
  DWORD m_dwLine;
  std::unique_ptr<CTRecord> m_pRecord;
  DWORD m_dwRecording = 0;
  OVERLAPPED m_ReadOverlapped = {};
  std::unique_ptr<CTPlay> m_pPlay;
  DWORD m_dwPlaying = 0;
  DWORD m_dwPlaySize = 0;
  OVERLAPPED m_WriteOverlapped = {};
  std::atomic<DWORD> m_dwReadsAtWrite{0};  // the poll's status reads when the last block was written
};
