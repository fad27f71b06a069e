// CTDriver: Korvet's one handle on the board driver. It opens the main device,
// lists the installed boards, starts and stops the used boards together (the
// master first), numbers the lines of all open boards globally, runs the 100 ms
// poll thread and sends every request through dwDeviceIoControl.
//
// The board index (position in the board list: configuration record,
// CTQuillMBoard slot, global line map, line labels) and the board handle (the
// driver's slot number that every request carries) are different numbers.
//
// Threads: the board list, the board objects and the global line map change
// only on the GUI thread while the poll thread is stopped (dwStart, dwStop,
// DeleteBoards); the poll thread only reads them. The failure record and the
// debug record are guarded by the driver's lock; the shared tables guard
// themselves.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <gantrel.h>
#include <windows.h>

#include <quill/direct_io_records.h>
#include <quill/interface_records.h>

#include <CTDeviceClient.h>
#include <CTDriverTables.h>
#include <KorvetCfg.h>

class CTQuillMBoard;
class CTListView;

#define KORVET_DEVICE_NAME "\\\\.\\QUILLMX"
#define KORVET_LINE_FREE 0xFFFFFFFFu
#define KORVET_POLL_PERIOD_MS 100u

// One installed board as the driver lists it; the bus type is always 2 (PCI).
struct TBoardListEntry {
  DWORD dwBoardType;
  DWORD dwBusType;
  DWORD dwPort2;
  DWORD dwPort1;
  DWORD dwIrq;
  DWORD dwBus;
};

// Where the last failure happened: the method, the string-table message and the Win32 code.
struct TDriverFailure {
  WCHAR wszMethod[64];
  DWORD dwMessageId;
  DWORD dwError;
};

class CTDriver {
 public:
  // Without a client the Win32 client is used.
  explicit CTDriver(std::unique_ptr<CTDeviceClient> pClient = nullptr);
  CTDriver(const CTDriver&) = delete;
  CTDriver& operator=(const CTDriver&) = delete;
  ~CTDriver();  // dwStop, DeleteBoards, close the device

  // One synchronous request on the main device; 0 or the Win32 code (kept as the last system error).
  DWORD dwDeviceIoControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                          DWORD* pdwReturned = nullptr);

  DWORD dwOpen();
  DWORD drvQMXGetVersion();
  DWORD drvQMXGetLastError(DWORD* pdwError);
  DWORD drvQMXGetPciBoardAmount(DWORD* pdwCount);
  DWORD drvQMXGetPciBoardInfo(DWORD dwCount);
  DWORD dwGetBoardList();
  // A failed read gives a zeroed copy and keeps the record of the last read that succeeded.
  DWORD dwGetDebugData(TDebugData* pCopy = nullptr);
  void GetKeptDebugData(TDebugData* pCopy) const;

  // Section 2, then section 3 of each listed board into consecutive records (16 of them).
  DWORD dwReadConfig(TDriverCfg* pDriverCfg, TBoardCfg* pBoardCfg);
  DWORD dwWriteConfig(const TDriverCfg* pDriverCfg, const TBoardCfg* pBoardCfg);

  // Starts every used board (caption buffer of 256 characters gets the failing method).
  DWORD dwStart(WCHAR* pwszCaption);
  DWORD dwStop();
  void DeleteBoards();
  // The stored E1 parameters of every open board, then the stored parameters of every line.
  DWORD dwSetE1Params(WCHAR* pwszCaption, TBoardCfg* pBoardCfg);
  DWORD dwSetLineParams(WCHAR* pwszCaption);
  DWORD dwStartPollThread();
  void StopPollThread();

  CTQuillMBoard* lpGetBoard(DWORD dwBoardIndex) const;
  CTQuillMBoard* lpGetBoardByLine(DWORD dwGlobalLine, DWORD* pdwLocalLine) const;
  DWORD dwGetGlobalLine(DWORD dwBoardIndex, DWORD dwLocalLine, DWORD* pdwGlobalLine) const;  // 0 found, 1 not
  DWORD dwGetLineKind(DWORD dwGlobalLine) const;  // TLineKind, 65535 when unmapped
  DWORD dwGetLineCount() const { return m_dwLineCount; }
  void SetListView(CTListView* pListView);

  void SetLineConference(DWORD dwGlobalLine, DWORD dwConference, DWORD dwOn);
  DWORD dwGetLineConference(DWORD dwGlobalLine) const;  // 65535 for none
  // Takes the line out of its conference; TRUE when it was in one.
  BOOL blLeaveConference(DWORD dwGlobalLine);
  CTH100SlotTable* lpGetH100SlotTable() { return &m_H100Slots; }
  CTLinkTable* lpGetLinkTable() { return &m_Links; }

  DWORD dwGetBoardCount() const { return m_dwBoardCount; }
  DWORD dwGetDriverBoardCount() const { return m_dwDriverBoardCount; }
  const TBoardListEntry* lpGetBoardListEntry(DWORD dwBoardIndex) const;
  const TDirectPciBoardInfo* lpGetDirectBoardInfo(DWORD dwBoardIndex) const;
  const TDriverVersion& GetDriverVersion() const { return m_Version; }
  BOOL blIsRunning() const { return m_dwRunning.load() != 0; }
  BOOL blIsPolling() const { return m_PollThread.blIsRunning(); }
  DWORD dwGetLineRecordFailures() const { return m_dwLineRecordFailures; }
  DWORD dwGetLastSystemError() const { return m_dwLastError.load(); }
  void GetLastFailure(TDriverFailure* pFailure) const;
  DWORD dwGetLastMessageId() const;

  // Records a failure of a method of the driver object.
  void SetFailure(const char16_t* pwszMethod, DWORD dwMessageId, DWORD dwError);

 private:
  static DWORD _PollThreadProc(void* pContext);
  DWORD _Fail(const char16_t* pwszMethod, DWORD dwMessageId, DWORD dwError);
  DWORD _StopStart(DWORD dwError);
  DWORD _OpenBoard(DWORD dwBoardIndex, WCHAR* pwszCaption);
  DWORD _SetUpBoard(CTQuillMBoard* pBoard, WCHAR* pwszCaption);
  void _ClearTables();

  std::unique_ptr<CTDeviceClient> m_pClient;
  TPciBoardInfo m_aPciBoardInfo[QUILLMX_MAX_BOARDS] = {};
  SWThread m_PollThread;
  CTH100SlotTable m_H100Slots;
  CTLinkTable m_Links;
  DWORD m_dwLineRecordFailures = 0;
  TBoardListEntry m_aBoardList[QUILLMX_MAX_BOARDS] = {};
  TDirectPciBoardInfo m_aDirectBoardInfo[QUILLMX_MAX_BOARDS] = {};
  std::atomic<DWORD> m_adwConference[KORVET_GLOBAL_LINES];
  mutable std::mutex m_Lock;  // m_DebugData and m_Failure
  TDebugData m_DebugData = {};
  TDriverFailure m_Failure = {};
  std::atomic<DWORD> m_dwLastError{0};
  DWORD m_dwBoardCount = 0;
  DWORD m_dwDriverBoardCount = 0;
  TDriverVersion m_Version = {};
  std::atomic<DWORD> m_dwRunning{0};
  DWORD m_adwGlobalLineMap[KORVET_GLOBAL_LINES];
  DWORD m_dwLineCount = 0;
  CTQuillMBoard* m_apBoard[QUILLMX_MAX_BOARDS] = {};
};
