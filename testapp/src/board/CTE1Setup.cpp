// CTQuillMBoard::dwSetE1Params: the board's stored E1 line records sent to its trunks.
#include <CTQuillMBoard.h>

#include <CTE1Records.h>
#include <CTText.h>

namespace {

constexpr size_t kCaptionChars = 128;

// Puts the failed step's name in the caption and hands the error back, so a caller can leave in
// one statement. On success the caption is not written.
DWORD Fail(WCHAR* pwszCaption, const char16_t* pwszName, DWORD dwError) {
  CopyText(pwszCaption, kCaptionChars, pwszName);
  return dwError;
}

}  // namespace

DWORD CTQuillMBoard::_dwSetTrunk(WCHAR* pwszCaption, DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& c) {
  DWORD dwError;
  if ((dwError = dwSetE1SynchroType(dwAttic, dwE1Line, c.dwSynchroType)) != 0) {
    return Fail(pwszCaption, u"CTQuillMBoard::dwSetE1SynchroType", dwError);
  }
  if ((dwError = dwSetE1SLinearCode(dwAttic, dwE1Line, c.dwLineCode)) != 0) {
    return Fail(pwszCaption, u"CTQuillMBoard::dwSetE1SLinearCode", dwError);
  }
  if ((dwError = dwSetE1MonitorMode(dwAttic, dwE1Line, c.dwMonitorMode)) != 0) {
    return Fail(pwszCaption, u"CTQuillMBoard::dwSetE1MonitorMode", dwError);
  }
  if (m_E1HardwareInfo.dwAtticKind[dwAttic] == E1_ATTIC_KIND_MONITOR) return 0;

  TE1Properties properties = E1PropertiesOf(dwAttic, dwE1Line, c);
  if ((dwError = dwSetE1Properties(&properties)) != 0) {
    return Fail(pwszCaption, u"CTQuillMBoard::dwSetE1Properties", dwError);
  }
  if (m_Properties.dwE1Signalling == E1_SIGNALLING_EDSS1) {
    TEdss1Params params = Edss1ParamsOf(dwAttic, dwE1Line, c);
    if ((dwError = dwSetEdss1Params(&params)) != 0) return Fail(pwszCaption, u"CTQuillMBoard::dwSetEdss1Params", dwError);
  } else if (m_Properties.dwE1Signalling == E1_SIGNALLING_SS7) {
    TSs7Params params = Ss7ParamsOf(dwAttic, dwE1Line, c);
    if ((dwError = dwSetSs7Params(&params)) != 0) return Fail(pwszCaption, u"CTQuillMBoard::dwSetSs7Params", dwError);
  }
  return 0;
}

DWORD CTQuillMBoard::dwSetE1Params(WCHAR* pwszCaption, TBoardCfg* pConfig) {
  const TE1HardwareInfo& e1 = m_E1HardwareInfo;
  // The counts come from the board's answer, so they are limited to the sizes of the arrays they
  // index.
  const DWORD dwAttics = std::min<DWORD>(e1.dwAtticCount, E1_MAX_ATTICS);
  if (dwAttics == 0) return 0;
  if (pConfig->dwSynchroAttic >= dwAttics) {
    pConfig->dwSynchroAttic = 0;
    pConfig->dwSynchroLine = 0;
  }
  // This has to follow the attic check, because dwSynchroAttic is used as an index here.
  if (pConfig->dwSynchroLine >= e1.dwE1LineCount[pConfig->dwSynchroAttic]) pConfig->dwSynchroLine = 0;
  // The trunk clock follows the H.100 bus unless there is none or this board drives it.
  if (!m_Properties.dwH100Present || m_Properties.dwH100Master) {
    DWORD dwError = dwSetE1VoiceSynchro(pConfig->dwSynchroAttic, pConfig->dwSynchroLine, pConfig->dwSynchroSource);
    if (dwError != 0) return Fail(pwszCaption, u"CTQuillMBoard::dwSetE1VoiceSynchro", dwError);
  }
  for (DWORD dwAttic = 0; dwAttic < dwAttics; ++dwAttic) {
    const DWORD dwLines = std::min<DWORD>(e1.dwE1LineCount[dwAttic], E1_MAX_TRUNKS_PER_ATTIC);
    for (DWORD dwE1Line = 0; dwE1Line < dwLines; ++dwE1Line) {
      const TE1LineCfg& config = pConfig->E1Line[dwAttic * E1_MAX_TRUNKS_PER_ATTIC + dwE1Line];
      // The first trunk that fails ends the whole setup, so the trunks after it are not set, and
      // the caption names the step that failed.
      if (DWORD dwError = _dwSetTrunk(pwszCaption, dwAttic, dwE1Line, config)) return dwError;
    }
  }
  return 0;
}
