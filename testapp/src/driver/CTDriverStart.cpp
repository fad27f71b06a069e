// CTDriver: starting and stopping the used boards together, and the poll thread.
#include <CTDriver.h>

#include <CTQuillMBoard.h>
#include <KorvetIds.h>

#include <algorithm>
#include <memory>

namespace {

void SetCaption(WCHAR* pwszCaption, const char16_t* pwszText) {
  if (!pwszCaption) return;
  size_t n = std::min<size_t>(std::char_traits<char16_t>::length(pwszText), 255);
  std::copy_n(pwszText, n, pwszCaption);
  pwszCaption[n] = 0;
}

void AppendCaption(WCHAR* pwszCaption, const char16_t* pwszText) {
  if (!pwszCaption) return;
  size_t used = std::char_traits<char16_t>::length(pwszCaption);
  size_t n = std::min(std::char_traits<char16_t>::length(pwszText), 255 - std::min<size_t>(used, 255));
  std::copy_n(pwszText, n, pwszCaption + used);
  pwszCaption[used + n] = 0;
}

}  // namespace

DWORD CTDriver::_StopStart(DWORD dwError) {
  dwStop();
  DeleteBoards();
  return dwError;
}

DWORD CTDriver::_OpenBoard(DWORD dwBoardIndex, WCHAR* pwszCaption) {
  auto* pBoard = new CTQuillMBoard(this, dwBoardIndex);
  m_apBoard[dwBoardIndex] = pBoard;
  const TBoardListEntry& entry = m_aBoardList[dwBoardIndex];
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
  for (DWORD dwLine = 0; dwLine < pBoard->dwGetLineCount() && m_dwLineCount < KORVET_GLOBAL_LINES; ++dwLine) {
    m_adwGlobalLineMap[m_dwLineCount++] = dwBoardIndex << 16 | dwLine;
  }
  if (pBoard->dwLoadLineConfig() != 0) ++m_dwLineRecordFailures;
  return 0;
}

DWORD CTDriver::dwStart(WCHAR* pwszCaption) {
  m_dwLineRecordFailures = 0;
  if (blIsRunning()) return ERROR_BUSY;
  DeleteBoards();

  auto pDriverCfg = std::make_unique<TDriverCfg>();
  auto pBoardCfg = std::make_unique<TBoardCfg[]>(QUILLMX_MAX_BOARDS);
  DWORD dwError = dwReadConfig(pDriverCfg.get(), pBoardCfg.get());
  if (dwError != 0) return dwError;

  // Only boards the driver lists can be used; a record of an absent board is ignored.
  auto blUsed = [&](DWORD i) { return i < m_dwBoardCount && pBoardCfg[i].dwUsed != 0; };
  DWORD dwMaster = pDriverCfg->dwMasterBoard;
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
  if (blUsed(dwMaster) && (dwError = _OpenBoard(dwMaster, pwszCaption)) != 0) return _StopStart(dwError);
  for (DWORD i = 0; i < m_dwBoardCount; ++i) {
    if (i != dwMaster && blUsed(i) && (dwError = _OpenBoard(i, pwszCaption)) != 0) return _StopStart(dwError);
  }

  // The interrupt starts through the master, or the first open board.
  CTQuillMBoard* pInterruptBoard = lpGetBoard(dwMaster);
  for (DWORD i = 0; !pInterruptBoard && i < QUILLMX_MAX_BOARDS; ++i) pInterruptBoard = m_apBoard[i];
  if (!pInterruptBoard) {
    SetCaption(pwszCaption, u"CTDriver::dwStart");
    return _StopStart(_Fail(u"CTDriver::dwStart", IDS_CALL_FAILED, ERROR_DEVICE_NOT_CONNECTED));
  }
  if ((dwError = pInterruptBoard->dwStart()) != 0) {
    SetFailure(u"CTQuillMBoard::dwStart", pInterruptBoard->dwGetLastMessageId(), dwError);
    SetCaption(pwszCaption, u"CTQuillMBoard::dwStart");
    return _StopStart(dwError);
  }
  if ((dwError = dwStartPollThread()) != 0) return _StopStart(dwError);

  for (CTQuillMBoard* pBoard : m_apBoard) {
    if (!pBoard) continue;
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
  }
  m_dwRunning = 1;
  return 0;
}

DWORD CTDriver::dwStop() {
  if (!blIsRunning()) return 0;
  StopPollThread();
  m_dwRunning = 0;
  // The stop goes through the board that started the interrupt.
  for (CTQuillMBoard* pBoard : m_apBoard) {
    if (pBoard && pBoard->blIsStarted()) return pBoard->dwStop();
  }
  return 0;
}

DWORD CTDriver::dwStartPollThread() {
  m_PollThread.SetPeriod(KORVET_POLL_PERIOD_MS);
  m_PollThread.SetContext(this);
  m_PollThread.SetCallback(&CTDriver::_PollThreadProc);
  DWORD dwError = m_PollThread.dwStart();
  return dwError ? _Fail(u"CTDriver::dwStartPollThread", IDS_POLL_THREAD_FAILED, dwError) : 0;
}

void CTDriver::StopPollThread() { m_PollThread.Stop(); }

DWORD CTDriver::_PollThreadProc(void* pContext) {
  auto* pDriver = static_cast<CTDriver*>(pContext);
  for (CTQuillMBoard* pBoard : pDriver->m_apBoard) {
    if (pBoard) pBoard->dwPoll();
  }
  return 0;
}
