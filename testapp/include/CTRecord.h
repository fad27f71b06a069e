// CTRecord: records one line from its voice device into a WAV file, a fax
// (HFM) file or up to four oscillogram lane files, from a worker thread with
// overlapped reads of the device's record blocks.
//
// Threads: the record thread writes the files and the GUI thread changes the
// disk mode or stops, both under m_FileLock; the poll reads the byte count.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <CCriticalSection.h>
#include <CEvent.h>
#include <CThread.h>
#include <TFile.h>
#include <TWavFile.h>
#include <windows.h>

#include <quill/voice_formats.h>

#include <KorvetCfg.h>

class CTVoiceLine;
class CTQuillMBoard;

enum TDiskWriteMode : DWORD {
  DISK_WRITE_STAMPED = 0,  // a new stamped file per recording
  DISK_WRITE_ONE_FILE = 1,
  DISK_WRITE_NONE = 2,
};

enum TOscillogramLane : DWORD {
  LANE_W0 = 0,
  LANE_W1 = 1,
  LANE_UW = 2,
  LANE_US = 3,
  LANE_COUNT = 4,
};

// Record file names. The stamp is "[short date][time]" with the time's ':' as '-'.
std::u16string RecordStamp(const SYSTEMTIME& time);
// The name a recording writes from a template for the disk mode; empty for mode 2.
std::u16string RecordFileName(std::u16string name, DWORD dwDiskMode, BOOL blFax, const std::u16string& stamp);
// The name of an oscillogram lane file (suffix W0, W1, UW or Us).
std::u16string LaneFileName(const std::u16string& name, const char16_t* pwszSuffix, const std::u16string& stamp);

class CTRecord {
 public:
  static constexpr DWORD kBlockBytes = 30720;

  explicit CTRecord(CTVoiceLine* pVoiceLine);
  CTRecord(const CTRecord&) = delete;
  CTRecord& operator=(const CTRecord&) = delete;
  ~CTRecord();  // dwStop

  DWORD dwStart(DWORD dwMode);  // 170 while recording, 123 for an unterminated name
  DWORD dwStop();               // the record-mode request's result
  DWORD dwSetFileMode(DWORD dwDiskMode);
  void GetFileName(WCHAR* pwszName, DWORD cchName);

  DWORD dwGetRecordedBytes() const { return m_dwRecordedBytes; }
  DWORD dwGetError() const { return m_dwError; }

 private:
  static DWORD WINAPI ThreadEntry(LPVOID pContext);
  DWORD _dwRun();
  DWORD _dwQueryData(BOOL* pblEnded);  // *pblEnded: the recording is over, no read started
  DWORD _dwCheckRead();
  DWORD _dwWriteData();
  DWORD _dwWriteLanes(DWORD dwBytes);
  DWORD _dwOpenFiles(const WCHAR* pwszTemplate, DWORD dwDiskMode);
  void _CloseFiles();
  void _CloseAll();
  void _EndThread();
  void _StopThread();

  CTVoiceLine* m_pVoiceLine;
  CTQuillMBoard* m_pBoard;
  TLineCfg m_LineCfg = {};  // the line record as the recording started
  DWORD m_dwLine;
  std::atomic<DWORD> m_dwMode{0};
  CEvent m_StopEvent;
  CEvent m_IoEvent;
  CEvent m_FinishedEvent;
  CThread m_Thread;
  struct {
    TVoiceRecordHeader Header;
    BYTE bData[kBlockBytes];
  } m_Buffer = {};
  WCHAR m_wszFileName[256] = {};
  std::unique_ptr<TWavFile> m_pWavFile;
  TFile m_FaxFile;
  DWORD m_dwFaxBytes = 0;
  DWORD m_dwBytes = 0;       // of the last read, header included
  DWORD m_dwReadResult = 0;  // the last read's immediate result
  DWORD m_dwDiskMode = DISK_WRITE_STAMPED;
  CCriticalSection m_FileLock;
  std::unique_ptr<TWavFile> m_apLaneFile[LANE_COUNT];
  WCHAR m_awszLaneName[LANE_COUNT][256] = {};
  std::atomic<DWORD> m_dwRecordedBytes{0};
  std::atomic<DWORD> m_dwError{0};
};
