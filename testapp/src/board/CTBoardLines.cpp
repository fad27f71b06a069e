// CTQuillMBoard: what a line is and what state it is in, by local line.
#include <CTQuillMBoard.h>

#include <memory>

// Answers questions about a line from two sources: its kind, taken from the open result without a
// lock, and its latest status word, copied under m_DataLock. The kind decides first which status
// bit counts, or whether one is needed at all. A line number out of range gives kind 65535 and
// state 0, so the kind and status bit tests answer FALSE for it.
DWORD CTQuillMBoard::dwGetLineKind(DWORD dwLine) const {
  return dwLine < m_dwLineCount ? m_OpenResult.bLineKind[dwLine] : 65535u;
}

BOOL CTQuillMBoard::blIsFxsLine(DWORD dwLine) const { return dwGetLineKind(dwLine) == LINE_KIND_FXS; }
BOOL CTQuillMBoard::blIsFxoLine(DWORD dwLine) const { return dwGetLineKind(dwLine) == LINE_KIND_FXO; }

BOOL CTQuillMBoard::blIsFxoOrFxomLine(DWORD dwLine) const {
  DWORD dwKind = dwGetLineKind(dwLine);
  return dwKind == LINE_KIND_FXO || dwKind == LINE_KIND_FXOM;
}

BOOL CTQuillMBoard::blIsE1MonOrIsdnmLine(DWORD dwLine) const {
  DWORD dwKind = dwGetLineKind(dwLine);
  return dwKind == LINE_KIND_E1MON || dwKind == LINE_KIND_ISDNM;
}

DWORD CTQuillMBoard::_dwState(DWORD dwLine) const {
  std::lock_guard guard(m_DataLock);
  return dwLine < m_StatusArray.size() ? m_StatusArray[dwLine].dwState : 0;
}

DWORD CTQuillMBoard::dwGetPolledFaxWord(DWORD dwLine, DWORD* pdwReads) const {
  std::lock_guard guard(m_DataLock);
  *pdwReads = m_dwPollReads;
  return dwLine < m_StatusArray.size() ? m_StatusArray[dwLine].dwEvent22Value : 0;
}

BOOL CTQuillMBoard::blIsLineActive(DWORD dwLine) const {
  {
    // The block releases m_DataLock before _dwState takes it again; a mutex that is not recursive
    // would deadlock otherwise.
    std::lock_guard guard(m_DataLock);
    if (m_StatusArray.empty()) return FALSE;
  }
  DWORD dwKind = dwGetLineKind(dwLine);
  // These kinds count as active whatever their status word says, but only once a status array
  // exists.
  if (dwKind == LINE_KIND_ACCU || dwKind == LINE_KIND_H100) return TRUE;
  return (_dwState(dwLine) & LINE_STATUS_ACTIVE) != 0;
}

BOOL CTQuillMBoard::blIsLineBreak(DWORD dwLine) const {
  return dwGetLineKind(dwLine) == LINE_KIND_FXOM && (_dwState(dwLine) & LINE_STATUS_LINE_BREAK) != 0;
}

BOOL CTQuillMBoard::blIsIncomingCall(DWORD dwLine) const { return (_dwState(dwLine) & LINE_STATUS_INCOMING_CALL) != 0; }
BOOL CTQuillMBoard::blIsDialTone(DWORD dwLine) const { return (_dwState(dwLine) & LINE_STATUS_DIAL_TONE) != 0; }
BOOL CTQuillMBoard::blIsBackRing(DWORD dwLine) const { return (_dwState(dwLine) & LINE_STATUS_RING_BACK) != 0; }
BOOL CTQuillMBoard::blIsBusy(DWORD dwLine) const { return (_dwState(dwLine) & LINE_STATUS_BUSY) != 0; }
BOOL CTQuillMBoard::blTestLineState(DWORD dwLine, DWORD dwMask) const { return (_dwState(dwLine) & dwMask) != 0; }

BOOL CTQuillMBoard::blIsDialDone(DWORD dwLine) const {
  std::lock_guard guard(m_DataLock);
  // The bound is the fixed size limit, not the number of lines the board opened with.
  return dwLine < QUILLMX_MAX_LINES && m_adwDialDone[dwLine] != 0;
}

// Time-slot lines follow each other 30 to a trunk, trunk after trunk of each
// attic in turn; the trunk's record (attic x 2 + trunk) says whether voice may
// flow before the call connects. A record that cannot be read allows nothing.
BOOL CTQuillMBoard::_blE1VoiceWithoutConnection(DWORD dwLine) {
  DWORD dwPosition = 0;
  for (DWORD i = 0; i < dwLine; ++i) dwPosition += dwGetLineKind(i) == LINE_KIND_E1TS;
  // Four is one past the last record index and means that no trunk has been found yet; it also
  // keeps the outer loop going.
  DWORD dwRecord = KORVET_CFG_E1_LINES;
  DWORD dwAttics = std::min(m_E1HardwareInfo.dwAtticCount, E1_MAX_ATTICS);
  for (DWORD dwAttic = 0; dwAttic < dwAttics && dwRecord == KORVET_CFG_E1_LINES; ++dwAttic) {
    DWORD dwTrunks = std::min(m_E1HardwareInfo.dwE1LineCount[dwAttic], 2u);
    // With one trunk on attic 0 and two on attic 1, position 45 passes the first trunk, becomes 15
    // and stops at attic 1, trunk 0: record 2, not 1, since each attic keeps two records.
    for (DWORD dwTrunk = 0; dwTrunk < dwTrunks; ++dwTrunk, dwPosition -= 30) {
      if (dwPosition < 30) {
        dwRecord = dwAttic * 2 + dwTrunk;
        break;
      }
    }
  }
  if (dwRecord >= KORVET_CFG_E1_LINES) return FALSE;
  auto pConfig = std::make_unique<TBoardCfg>();
  if (dwGetBoardConfig(pConfig.get()) != 0) return FALSE;
  return pConfig->E1Line[dwRecord].dwVoiceWithoutConnection != 0;
}

BOOL CTQuillMBoard::blIsVoiceReady(DWORD dwLine) {
  DWORD dwKind = dwGetLineKind(dwLine);
  // Unlike in blIsLineActive, this kind is accepted even before the first status has arrived.
  if (dwKind == LINE_KIND_H100) return TRUE;
  {
    std::lock_guard guard(m_DataLock);
    if (m_StatusArray.empty()) return FALSE;
  }
  switch (dwKind) {
    case LINE_KIND_E1TS:
      // The stored setting is asked first, so the board record is read on every call for such a
      // line; the status bit matters only when the setting does not allow voice.
      return _blE1VoiceWithoutConnection(dwLine) || (_dwState(dwLine) & LINE_STATUS_VOICE_READY) != 0;
    case LINE_KIND_FXOM:
    case LINE_KIND_FXO:
    case LINE_KIND_FXS:
      return blIsLineActive(dwLine);
    default:
      return (_dwState(dwLine) & LINE_STATUS_VOICE_READY) != 0;
  }
}
