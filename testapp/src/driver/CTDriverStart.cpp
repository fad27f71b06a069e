// CTDriver: starting and stopping the used boards together, and the poll thread.
#include <CTDriver.h>

#include <CTMessages.h>
#include <CTQuillMBoard.h>
#include <CTText.h>
#include <KorvetIds.h>

#include <algorithm>
#include <memory>

namespace {

// Brings the used boards up as one unit and takes them down again. dwStart reads the
// configuration, opens the master and then the other used boards, starts the interrupt through one
// board, starts the poll thread, and then sets up boards, E1 and lines. A failure once boards are
// being opened ends in their deletion. The poll thread walks the same board table, so it has to
// end before a board is deleted. Failures go to the driver's failure record, and the caption names
// the method that failed.
constexpr size_t kCaptionChars = 256;

// Both helpers pass 256 as the buffer's capacity, so the caller's caption buffer must be at least
// that long.
void SetCaption(WCHAR* pwszCaption, const char16_t* pwszText) { CopyText(pwszCaption, kCaptionChars, pwszText); }
void AppendCaption(WCHAR* pwszCaption, const char16_t* pwszText) { AppendText(pwszCaption, kCaptionChars, pwszText); }

}  // namespace

// Undoes a partial start and passes the error through, so that a caller can clean up and return in
// one statement.
DWORD CTDriver::_StopStart(DWORD dwError) {
  dwStop();
  DeleteBoards();
  return dwError;
}

DWORD CTDriver::_OpenBoard(DWORD dwBoardIndex, WCHAR* pwszCaption) {
  auto* pBoard = new CTQuillMBoard(this, dwBoardIndex);
  // The board enters the table before it is opened, so DeleteBoards also frees one whose open
  // failed.
  m_apBoard[dwBoardIndex] = pBoard;
  const TBoardListEntry& entry = m_aBoardList[dwBoardIndex];
  // dwPort2 wins when it is nonzero; with dwPort2 = 0 and dwPort1 = 0xD000 the board opens with
  // 0xD000.
  DWORD dwError = pBoard->dwOpen(entry.dwBoardType, entry.dwPort2 ? entry.dwPort2 : entry.dwPort1);
  if (dwError != 0) {
    SetFailure(u"CTQuillMBoard::dwOpen", pBoard->dwGetLastMessageId(), dwError);
    AppendCaption(pwszCaption, u", CTQuillMBoard::dwOpen");
    // The debug record explains the failed open; reading it must not replace that failure.
    TDriverFailure failure;
    GetLastFailure(&failure);
    dwGetDebugData();
    SetFailure(failure.wszMethod, failure.dwMessageId, failure.dwError);
    return dwError;
  }
  pBoard->SetFirstGlobalLine(m_dwLineCount);
  // Lines beyond KORVET_GLOBAL_LINES get no global number, though the board still opens.
  for (DWORD dwLine = 0; dwLine < pBoard->dwGetLineCount() && m_dwLineCount < KORVET_GLOBAL_LINES; ++dwLine) {
    m_adwGlobalLineMap[m_dwLineCount++] = dwBoardIndex << 16 | dwLine;
  }
  // Unreadable line records are counted and do not fail the start.
  if (pBoard->dwLoadLineConfig() != 0) ++m_dwLineRecordFailures;
  return 0;
}

DWORD CTDriver::dwStart(WCHAR* pwszCaption) {
  m_dwLineRecordFailures = 0;
  if (blIsRunning()) return ERROR_BUSY;
  DeleteBoards();

  auto pDriverCfg = std::make_unique<TDriverCfg>();
  // make_unique zeroes the records, so those the read does not fill show dwUsed as 0.
  auto pBoardCfg = std::make_unique<TBoardCfg[]>(QUILLMX_MAX_BOARDS);
  DWORD dwError = dwReadConfig(pDriverCfg.get(), pBoardCfg.get());
  if (dwError != 0) return dwError;

  // Only boards the driver lists can be used; a record of an absent board is ignored.
  auto blUsed = [&](DWORD i) { return i < m_dwBoardCount && pBoardCfg[i].dwUsed != 0; };
  DWORD dwMaster = pDriverCfg->dwMasterBoard;
  // When the configured master is absent or unused, the first used board takes its place and the
  // choice is written back. With masters 0 to 2 listed and only 1 and 2 used, a configured 0
  // becomes 1.
  if (!blUsed(dwMaster)) {
    for (DWORD i = 0; i < m_dwBoardCount; ++i) {
      if (!blUsed(i)) continue;
      dwMaster = i;
      pDriverCfg->dwMasterBoard = i;
      dwError = dwWriteConfig(pDriverCfg.get(), pBoardCfg.get());
      if (dwError != 0) return dwError;
      break;
    }
  }
  // The master opens first and so gets the lowest global lines, whatever its index.
  if (blUsed(dwMaster) && (dwError = _OpenBoard(dwMaster, pwszCaption)) != 0) return _StopStart(dwError);
  for (DWORD i = 0; i < m_dwBoardCount; ++i) {
    if (i != dwMaster && blUsed(i) && (dwError = _OpenBoard(i, pwszCaption)) != 0) return _StopStart(dwError);
  }

  // The interrupt starts through the master, or the first open board.
  CTQuillMBoard* pInterruptBoard = lpGetBoard(dwMaster);
  for (DWORD i = 0; !pInterruptBoard && i < QUILLMX_MAX_BOARDS; ++i) pInterruptBoard = m_apBoard[i];
  // Reached when no listed board is marked as used, since nothing was opened above.
  if (!pInterruptBoard) {
    SetCaption(pwszCaption, u"CTDriver::dwStart");
    return _StopStart(_Fail(u"CTDriver::dwStart", IDS_CALL_FAILED, ERROR_DEVICE_NOT_CONNECTED));
  }
  if ((dwError = pInterruptBoard->dwStart()) != 0) {
    SetFailure(u"CTQuillMBoard::dwStart", pInterruptBoard->dwGetLastMessageId(), dwError);
    SetCaption(pwszCaption, u"CTQuillMBoard::dwStart");
    return _StopStart(dwError);
  }
  // Polling begins before the boards are set up, so dwPoll can run while the requests below are in
  // progress.
  if ((dwError = dwStartPollThread()) != 0) return _StopStart(dwError);

  for (CTQuillMBoard* pBoard : m_apBoard) {
    // _SetUpBoard has already stopped and deleted the boards when it fails, so its error is
    // returned directly. pBoard and the table slots must not be used after that.
    if (pBoard && (dwError = _SetUpBoard(pBoard, pwszCaption)) != 0) return dwError;
  }
  if ((dwError = dwSetE1Params(pwszCaption, pBoardCfg.get())) != 0) return _StopStart(dwError);
  if ((dwError = dwSetLineParams(pwszCaption)) != 0) return _StopStart(dwError);
  m_dwRunning = 1;
  return 0;
}

// The board's ISDNM parameter file, its properties and its E1 hardware; a failure stops
// everything. A parameter file the parser refused is told in a box of its own.
DWORD CTDriver::_SetUpBoard(CTQuillMBoard* pBoard, WCHAR* pwszCaption) {
  DWORD dwError = pBoard->dwSetISDNMParameters();
  if (dwError != 0) {
    SetFailure(u"CTQuillMBoard::dwSetISDNMParameters", pBoard->dwGetLastMessageId(), dwError);
    SetCaption(pwszCaption, u"CTQuillMBoard::dwSetISDNMParameters");
    dwStop();
    // The parser error is read before DeleteBoards, which frees pBoard; the box also appears
    // before the boards go.
    if (DWORD dwParserError = pBoard->dwGetParserError()) {
      const CTMessageArg args[] = {dwParserError};
      const std::u16string text = FormatMessageText(u"TalvikConfig.dll parce error. Error system code=%X", args);
      MessageBoxW(nullptr, text.c_str(), u"ERROR", MB_OK);
    }
    DeleteBoards();
    return dwError;
  }
  // Pairs a board request with the name reported when it fails, so the loop below handles both
  // requests alike.
  struct TStep {
    DWORD (CTQuillMBoard::*pRequest)();
    const char16_t* pwszName;
  };
  static constexpr TStep kSteps[] = {
      {&CTQuillMBoard::dwGetBoardProperties, u"CTQuillMBoard::dwGetBoardProperties"},
      {&CTQuillMBoard::dwGetE1HardwareInfo, u"CTQuillMBoard::dwGetE1HardwareInfo"},
  };
  for (const TStep& step : kSteps) {
    if ((dwError = (pBoard->*step.pRequest)()) == 0) continue;
    SetFailure(step.pwszName, pBoard->dwGetLastMessageId(), dwError);
    SetCaption(pwszCaption, step.pwszName);
    return _StopStart(dwError);
  }
  return 0;
}

// Stops at the first board that fails. The caption doubles as the method name in the failure
// record, so the board's method is expected to have filled it in.
DWORD CTDriver::dwSetE1Params(WCHAR* pwszCaption, TBoardCfg* pBoardCfg) {
  for (DWORD i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    CTQuillMBoard* pBoard = m_apBoard[i];
    if (!pBoard) continue;
    DWORD dwError = pBoard->dwSetE1Params(pwszCaption, &pBoardCfg[i]);
    if (dwError == 0) continue;
    SetFailure(pwszCaption, pBoard->dwGetLastMessageId(), dwError);
    // The log reads the board's state, so it is written before the caller deletes the boards.
    dwWriteErrorLog(pBoard, dwError);
    return dwError;
  }
  return 0;
}

// Goes through the lines in global order, skips those without a board and ends at the first
// failure. Cleaning up is left to dwStart.
DWORD CTDriver::dwSetLineParams(WCHAR* pwszCaption) {
  for (DWORD dwGlobal = 0; dwGlobal < m_dwLineCount; ++dwGlobal) {
    DWORD dwLine = 0;
    CTQuillMBoard* pBoard = lpGetBoardByLine(dwGlobal, &dwLine);
    if (!pBoard) continue;
    DWORD dwError = pBoard->dwSetLineParams(pwszCaption, dwLine);
    if (dwError == 0) continue;
    SetFailure(pwszCaption, pBoard->dwGetLastMessageId(), dwError);
    return dwError;
  }
  return 0;
}

DWORD CTDriver::dwStop() {
  if (!blIsRunning()) return 0;
  // Polling ends before the interrupt board is stopped, so no poll runs against a stopping board.
  StopPollThread();
  m_dwRunning = 0;
  // The stop goes through the board that started the interrupt.
  for (CTQuillMBoard* pBoard : m_apBoard) {
    if (pBoard && pBoard->blIsStarted()) return pBoard->dwStop();
  }
  return 0;
}

// Period, context and callback are set before the thread starts, because the callback needs the
// driver pointer.
DWORD CTDriver::dwStartPollThread() {
  m_PollThread.SetPeriod(KORVET_POLL_PERIOD_MS);
  m_PollThread.SetContext(this);
  m_PollThread.SetCallback(&CTDriver::_PollThreadProc);
  DWORD dwError = m_PollThread.dwStart();
  return dwError ? _Fail(u"CTDriver::dwStartPollThread", IDS_POLL_THREAD_FAILED, dwError) : 0;
}

void CTDriver::StopPollThread() { m_PollThread.Stop(); }

// The context is the driver given in dwStartPollThread. The result is 0 whatever the boards' polls
// return.
DWORD CTDriver::_PollThreadProc(void* pContext) {
  auto* pDriver = static_cast<CTDriver*>(pContext);
  for (CTQuillMBoard* pBoard : pDriver->m_apBoard) {
    if (pBoard) pBoard->dwPoll();
  }
  return 0;
}
