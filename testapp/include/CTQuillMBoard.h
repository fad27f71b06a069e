// CTQuillMBoard: one open board. It opens the board with its firmware image and
// options, keeps its open record, properties, E1 hardware, the status blocks of
// all its lines and a copy of every line's TLineCfg, wraps the board and line
// requests of the driver (one method each) and is polled every 100 ms.
//
// Requests carry the board handle; tables and the lines list use the board
// index. A failed request records a string-table message (97 unless noted)
// that dwGetLastMessageId hands to the caller with the Win32 code.
//
// Threads: the poll thread runs dwPoll while the GUI thread calls the other
// methods. m_PollLock serialises the poll and the event sink (SetListView waits
// for a running tick); m_DataLock guards the status array, the dial-done flags,
// the line records, the DSP loads and the driver error. Lock order: m_PollLock,
// then m_DataLock; neither is held while waiting for the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <vector>

#include <windows.h>

#include <CTErrorLogThrottle.h>

#include <quill/e1_records.h>
#include <quill/h100_records.h>
#include <quill/interface_records.h>
#include <quill/isdnm_records.h>
#include <quill/line_records.h>

#include <CTVoiceLine.h>
#include <KorvetCfg.h>

class CLogger;
class CTDriver;
class CTListView;
struct TIcNode;

class CTQuillMBoard {
 public:
  CTQuillMBoard(CTDriver* pDriver, DWORD dwBoardIndex);
  CTQuillMBoard(const CTQuillMBoard&) = delete;
  CTQuillMBoard& operator=(const CTQuillMBoard&) = delete;
  ~CTQuillMBoard();  // dwStop, dwClose

  DWORD dwOpen(DWORD dwBoardType, DWORD dwPort);
  DWORD dwClose();
  DWORD dwStart();  // the board interrupt, through this board
  DWORD dwStop();
  DWORD dwPoll();   // one tick of the poll thread

  // Requests.
  DWORD dwGetLineStatus(DWORD dwLine, TLineStatus* pStatus);
  DWORD dwGetTmsLoad();
  DWORD dwGetBoardProperties();
  DWORD dwGetE1HardwareInfo();
  DWORD dwGetE1MonConnection(DWORD dwLine, DWORD* pdwConnection, DWORD* pdwSlot);
  DWORD dwSetHook(DWORD dwLine, DWORD dwState);
  DWORD dwSetHookEx(DWORD dwLine, DWORD dwState, DWORD dwCause);
  DWORD dwE1Answer(DWORD dwLine);
  DWORD dwDial(DWORD dwLine, const WCHAR* pwszDigits, BOOL blTone);
  DWORD dwDial(DWORD dwLine, const WCHAR* pwszDigits, const WCHAR* pwszOriginator, BOOL blTone);
  DWORD dwE1Dial(DWORD dwLine, const WCHAR* pwszCalled, const WCHAR* pwszCalling, DWORD dwCategory);
  DWORD dwE1ToneGenerator(DWORD dwLine, const WCHAR* pwszDigits);
  // Calls, tone generators, conferences and switching.
  DWORD dwRing(DWORD dwLine, DWORD dwCadence);          // 0 stops the ring
  DWORD dwRingEx(TCallerIdRingParams* pParams);         // the handle goes into the record
  DWORD dwSetConnectMode(DWORD dwLine, DWORD dwMode);   // 1 line break, 0 connected, 2 timed break
  DWORD dwFlash(DWORD dwLine, DWORD dwValue);
  DWORD dwE1Restart(DWORD dwLine);                      // one time-slot line
  DWORD dwGenTone(DWORD dwLine, DWORD dwFrequency);     // Hz, 0 stops the tone
  DWORD dwGenPBXTone(DWORD dwLine, DWORD dwTone, DWORD dwFrequencySelect);
  DWORD dwSetNoiseCancelerParams(DWORD dwLine, DWORD dwA, DWORD dwB);
  DWORD dwSetConference(DWORD dwLine, DWORD dwOn, DWORD dwConference);
  // The line listens to the other line: over the board's direct link when
  // direct is set (one board), else by commutation.
  DWORD dwSetSimplexSwitch(DWORD dwLine, DWORD dwOtherHandle, DWORD dwOtherLine, DWORD dwOn, DWORD dwDirect,
                           DWORD dwExtra);

  // Line parameters, {handle, line, value...} each.
  DWORD dwSetLevelMode(DWORD dwLine, DWORD dwMode);
  DWORD dwSetGainParams(DWORD dwLine, DWORD dwGain);
  DWORD dwSetGainMode(DWORD dwLine, DWORD dwMode);
  DWORD dwSetDTMFDetector(DWORD dwLine, DWORD dwOn);
  DWORD dwSetDTMFDetectorMode(DWORD dwLine, DWORD dwMode);
  DWORD dwSetVolumeParams(DWORD dwLine, DWORD dwVolume);
  DWORD dwSetVadParams(DWORD dwLine, DWORD dwThreshold);
  DWORD dwLock(DWORD dwLine, DWORD dwLock);
  DWORD dwSetDTMFFiltering(DWORD dwLine, DWORD dwOn);
  DWORD dwSetPolarityReversal(DWORD dwLine, DWORD dwValue);
  DWORD dwSetDTMFDialLevel(DWORD dwLine, DWORD dwLevel);
  DWORD dwSetPBXToneLevel(DWORD dwLine, DWORD dwLevel);
  DWORD dwSetToneLevel(DWORD dwLine, DWORD dwLevel);
  DWORD dwSetPhoneParams(DWORD dwLine, DWORD dwOffHookThreshold, DWORD dwRingThreshold);
  DWORD dwSetAonParams(DWORD dwLine, DWORD dwMode, DWORD dwAmplitude, DWORD dwDelay, DWORD dwDuration, DWORD dwRetries);
  DWORD dwSetVoxParams(DWORD dwLine, DWORD dwOn, DWORD dwLevel, DWORD dwTime);
  DWORD dwSetAccuParams(DWORD dwLine, DWORD dwOn, DWORD dwLevel, DWORD dwTime);
  DWORD dwSetAgcRecParams(DWORD dwLine, DWORD dwOn, DWORD dwRange, DWORD dwTime, DWORD dwThreshold, DWORD dwFlag);
  DWORD dwSetAgcPlayParams(DWORD dwLine, DWORD dwOn, DWORD dwRange, DWORD dwTime);
  DWORD dwSetBreakDetectionParams(DWORD dwLine, DWORD dwMode, DWORD dwThreshold);
  DWORD dwSetEchocanceler(TEchoCancellerParams* pParams);
  DWORD dwSetFxsParameters(TFxsParameters* pParams);
  DWORD dwSetFxoParameters(TFxoParameters* pParams);
  // H.100 interface lines: receive and transmit links and the interface parameters.
  DWORD dwSetH100RxLineProperties(DWORD dwLine, DWORD dwLink, DWORD dwStream, DWORD dwSlot);
  DWORD dwSetH100TxLineProperties(DWORD dwLine, DWORD dwLink, DWORD dwStream, DWORD dwSlot);
  DWORD dwSetH100IntParams(TH100IntParams* pParams);
  DWORD dwSetDTMFSensibility(DWORD dwLine, DWORD dwValue);
  // E1 trunks by mezzanine and E1 line.
  DWORD dwSetE1SynchroType(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue);
  DWORD dwSetE1SLinearCode(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue);
  DWORD dwSetE1MonitorMode(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue);
  DWORD dwSetE1VoiceSynchro(DWORD dwAttic, DWORD dwE1Line, DWORD dwSource);
  DWORD dwSetEdss1Params(TEdss1Params* pParams);
  DWORD dwSetSs7Params(TSs7Params* pParams);
  DWORD dwSetE1Properties(TE1Properties* pParams);
  DWORD dwGetE1State(DWORD dwAttic, TE1Status* pStatus);  // the mezzanine's status; the driver clears its flags
  DWORD dwE1Restart(DWORD dwAttic, DWORD dwE1Line);
  DWORD dwSendISDNMCommand(TIsdnmCommand* pCommand);

  // Set-up from the stored records: a line's TLineCfg, the board's E1 lines and its
  // ISDNM parameter file. The first failing request ends each; the caption (128
  // characters) names its method.
  DWORD dwSetLineParams(WCHAR* pwszCaption, DWORD dwLine);
  DWORD dwSetE1Params(WCHAR* pwszCaption, TBoardCfg* pConfig);
  DWORD dwSetISDNMParameters();
  DWORD dwGetParserError() const { return m_dwParserError; }

  // Configuration.
  DWORD dwGetBoardConfig(TBoardCfg* pConfig);
  DWORD dwLoadLineConfig();
  void GetLineConfig(DWORD dwLine, TLineCfg* pConfig) const;
  void SetLineConfig(DWORD dwLine, const TLineCfg* pConfig);

  // Line tests by local line.
  DWORD dwGetLineKind(DWORD dwLine) const;  // TLineKind, 65535 beyond the line count
  BOOL blIsFxsLine(DWORD dwLine) const;
  BOOL blIsFxoLine(DWORD dwLine) const;
  BOOL blIsFxoOrFxomLine(DWORD dwLine) const;
  BOOL blIsE1MonOrIsdnmLine(DWORD dwLine) const;
  BOOL blIsLineActive(DWORD dwLine) const;
  BOOL blIsLineBreak(DWORD dwLine) const;
  // The fax page word of the poll's last read (0 before the first) and how many reads the poll has made.
  DWORD dwGetPolledFaxWord(DWORD dwLine, DWORD* pdwReads) const;
  BOOL blIsIncomingCall(DWORD dwLine) const;
  BOOL blIsDialTone(DWORD dwLine) const;
  BOOL blIsBackRing(DWORD dwLine) const;
  BOOL blIsBusy(DWORD dwLine) const;
  BOOL blTestLineState(DWORD dwLine, DWORD dwMask) const;
  BOOL blIsDialDone(DWORD dwLine) const;
  BOOL blIsVoiceReady(DWORD dwLine);

  // Voice, by local line; the pass-throughs do nothing for a line without a voice line.
  DWORD dwSetVoiceMode(DWORD dwLine, DWORD dwMode);
  DWORD dwSetRecordMode(DWORD dwLine, DWORD dwMode);  // 0 stop, 1-8 codec, 17 fax, 128 oscilloscope
  CTVoiceLine* lpGetVoiceResource(DWORD dwLine);      // null beyond the line count
  void StartRecord(DWORD dwLine);
  void StopRecord(DWORD dwLine);
  void StopPlayback(DWORD dwLine);
  void SetPlaybackLoop(DWORD dwLine, DWORD dwLoop);
  DWORD dwGetPlaybackPosition(DWORD dwLine);
  DWORD dwGetPlaybackSize(DWORD dwLine);
  DWORD dwIsPlaying(DWORD dwLine);
  DWORD dwStartPlayback(DWORD dwLine);

  // Gives the recorded message id and resets it.
  DWORD dwGetLastMessageId() { return m_dwMessageId.exchange(0); }
  // Null detaches; a sink is stored only while none is.
  void SetListView(CTListView* pListView);

  CTDriver* lpGetDriver() const { return m_pDriver; }
  DWORD dwGetBoardIndex() const { return m_dwBoardIndex; }
  DWORD dwGetBoardHandle() const { return m_dwBoardHandle; }
  DWORD dwGetLineCount() const { return m_dwLineCount; }
  BOOL blIsOpen() const { return m_dwBoardHandle != QUILLMX_INVALID_HANDLE; }
  BOOL blIsStarted() const { return m_dwStarted; }
  BOOL blHasIsdnmLine() const { return m_dwHasIsdnmLine; }
  const TOpenBoardResult& GetOpenResult() const { return m_OpenResult; }
  const TBoardProperties& GetProperties() const { return m_Properties; }
  const TE1HardwareInfo& GetE1HardwareInfo() const { return m_E1HardwareInfo; }
  DWORD dwGetFirstGlobalLine() const { return m_dwFirstGlobalLine; }
  void SetFirstGlobalLine(DWORD dwGlobalLine) { m_dwFirstGlobalLine = dwGlobalLine; }
  void GetTmsLoad(TTmsLoadInfo* pLoad) const;
  DWORD dwGetDriverError() const;
  void SetDriverError(DWORD dwError);
  // The code of the status read that failed on the last poll, 0 while the driver answers.
  DWORD dwGetPollFailure() const { return m_dwPollFailure; }

 private:
  DWORD _dwRequest(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput = nullptr, DWORD dwOutputSize = 0);
  DWORD _dwLineValues(DWORD dwCode, DWORD dwLine, std::initializer_list<DWORD> values);
  DWORD _dwE1LineValue(DWORD dwCode, DWORD dwAttic, DWORD dwE1Line, DWORD dwValue);
  DWORD _dwSetH100Line(DWORD dwLine, DWORD dwLink, DWORD dwReceive, DWORD dwStream, DWORD dwSlot);
  DWORD _dwSetTrunk(WCHAR* pwszCaption, DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& config);
  DWORD _dwSendIsdnmCommands(const TIcNode* pFirst);
  DWORD _dwFail(DWORD dwMessageId, DWORD dwError);
  DWORD _dwReadImage(const WCHAR* pwszPath, std::vector<BYTE>& image);
  DWORD _dwSendDial(DWORD dwLine, const WCHAR* pwszDigits, const WCHAR* pwszOriginator, BOOL blTone);
  DWORD _dwSendE1Dial(DWORD dwLine, const WCHAR* pwszCalled, const WCHAR* pwszCalling, DWORD dwCategory);
  DWORD _dwState(DWORD dwLine) const;  // the state word, 0 without a status block
  BOOL _blE1VoiceWithoutConnection(DWORD dwLine);
  DWORD _dwGetAllLineStatus();
  void _PollLine(CTListView* pList, DWORD dwLine, const TLineStatus& status, BOOL* pblMenuChanged);
  void _ShowCallerId(CTListView* pList, DWORD dwRow, DWORD dwLine, const TLineStatus& status);
  void _ClearSwitching(CTListView* pList, DWORD dwGlobalLine);
  void _ClearConference(CTListView* pList, DWORD dwGlobalLine);
  void _StartRecordOnCall(DWORD dwLine);  // a line recording without oscillogram
  void _StopVoiceOnHangUp(DWORD dwLine, DWORD dwKind);
  void _CreateVoiceLines();
  void _DeleteVoiceLines();
  void _ShowRecordProgress(CTListView* pList, DWORD dwLine, const TLineStatus& status);
  void _ShowPlayProgress(CTListView* pList, DWORD dwLine, const TLineStatus& status);

  CTDriver* m_pDriver;
  DWORD m_dwBoardIndex;
  DWORD m_dwTick = 0;
  DWORD m_dwHasIsdnmLine = 0;
  std::atomic<DWORD> m_dwMessageId{0};
  DWORD m_dwStarted = 0;
  TOpenBoardResult m_OpenResult = {};
  TBoardProperties m_Properties = {};
  DWORD m_dwBoardHandle = QUILLMX_INVALID_HANDLE;
  DWORD m_dwLineCount = 0;  // of the open record, at most 256
  DWORD m_dwFirstGlobalLine = 0;
  TE1HardwareInfo m_E1HardwareInfo = {};
  DWORD m_adwH100RxPair[QUILLMX_MAX_LINES][2];  // remembered receive {stream, slot}, 65535 none
  DWORD m_dwParserError = 0;  // of the last ISDNM parameter file
  DWORD m_dwIsdnmLogCount = 0;
  CLogger* m_pIsdnmLog = nullptr;  // the command log while a parameter file is sent

  mutable std::mutex m_PollLock;
  std::atomic<CTListView*> m_pListView{nullptr};  // read without the lock by the voice pass-throughs
  std::vector<TLineStatus> m_PollBlocks;  // the poll's own read
  CTErrorLogThrottle m_StatusFailures;     // under m_PollLock
  CTErrorLogThrottle m_LoadFailures;       // under m_PollLock
  std::atomic<DWORD> m_dwPollFailure{0};

  mutable std::mutex m_DataLock;
  std::vector<TLineStatus> m_StatusArray;  // line count blocks while open
  DWORD m_dwPollReads = 0;                 // status reads copied into m_StatusArray
  DWORD m_adwDialDone[QUILLMX_MAX_LINES] = {};
  std::vector<TLineCfg> m_LineCfg;  // 256 records

  // One a line while open (GUI thread; the poll reads them while attached to the list).
  std::array<std::unique_ptr<CTVoiceLine>, QUILLMX_MAX_LINES> m_apVoiceLine;
  TTmsLoadInfo m_TmsLoad = {};
  DWORD m_dwDriverError = 0;
};
