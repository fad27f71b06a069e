// CTQuillMBoard: the E1 line requests. Each carries the board handle first;
// a failure records message 97.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>

namespace {

// The driver knows the number types 0-4 and 6; type 5 (abbreviated) travels as 6.
constexpr DWORD kAbbreviatedType = 5;
constexpr DWORD kAbbreviatedTypeSent = 6;

DWORD NumberTypeSent(DWORD dwType) { return dwType == kAbbreviatedType ? kAbbreviatedTypeSent : dwType; }

}  // namespace

DWORD CTQuillMBoard::dwGetE1State(DWORD dwAttic, TE1Status* pStatus) {
  TE1StatusParams params = {m_dwBoardHandle, dwAttic};
  return _dwRequest(IOCTL_GET_E1_STATUS, &params, sizeof(params), pStatus, sizeof(TE1Status));
}

DWORD CTQuillMBoard::dwSetE1SynchroType(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  TE1LineParams params = {m_dwBoardHandle, dwAttic, dwE1Line, dwValue};
  return _dwRequest(IOCTL_SET_E1_SYNCHRO_TYPE, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetE1SLinearCode(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  TE1LineParams params = {m_dwBoardHandle, dwAttic, dwE1Line, dwValue};
  return _dwRequest(IOCTL_SET_E1_LINEAR_CODE, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetE1MonitorMode(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  TE1LineParams params = {m_dwBoardHandle, dwAttic, dwE1Line, dwValue};
  return _dwRequest(IOCTL_SET_E1_MONITOR_MODE, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetE1VoiceSynchro(DWORD dwAttic, DWORD dwE1Line, DWORD dwSource) {
  TE1VoiceSynchroParams params = {m_dwBoardHandle, dwSource, dwAttic, dwE1Line};
  return _dwRequest(IOCTL_SET_E1_VOICE_SYNCHRO, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetEdss1Params(TEdss1Params* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  TEdss1Params params = *pParams;
  params.dwCallingType = NumberTypeSent(params.dwCallingType);
  params.dwCalledType = NumberTypeSent(params.dwCalledType);
  return _dwRequest(IOCTL_SET_EDSS1_PARAMS, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetSs7Params(TSs7Params* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_SS7_PARAMS, pParams, sizeof(TSs7Params));
}

DWORD CTQuillMBoard::dwSetE1Properties(TE1Properties* pProperties) {
  pProperties->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_E1_PROPERTIES, pProperties, sizeof(TE1Properties));
}

DWORD CTQuillMBoard::dwE1Restart(DWORD dwAttic, DWORD dwE1Line) {
  TE1RestartParams params = {};
  params.dwMode = E1_RESTART_TRUNK;
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwAttic = dwAttic;
  params.dwE1Line = dwE1Line;
  return _dwRequest(IOCTL_E1_RESTART, &params, sizeof(params));
}
