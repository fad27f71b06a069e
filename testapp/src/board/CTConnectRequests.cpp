// CTQuillMBoard: the call, tone generator, conference and switching requests
// that the connect, tone, conference and switching dialogs send.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>
#include <quill/switching_records.h>

// Sends the requests behind the call, tone, conference and switching dialogs, returning the driver
// result to the caller. Requests that carry just a line and one or two values go through
// _dwLineValues; the others fill a record of their own and call _dwRequest. No state of the board
// is changed here, only its handle is read.
DWORD CTQuillMBoard::dwRing(DWORD dwLine, DWORD dwCadence) { return _dwLineValues(IOCTL_RING, dwLine, {dwCadence}); }

DWORD CTQuillMBoard::dwRingEx(TCallerIdRingParams* pParams) {
  // The caller's record is changed: its handle is overwritten with this board's. The caller fills
  // in the rest, and the pointer must not be null.
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_RING, pParams, sizeof(*pParams));
}

DWORD CTQuillMBoard::dwSetConnectMode(DWORD dwLine, DWORD dwMode) {
  return _dwLineValues(IOCTL_SET_CONNECT_MODE, dwLine, {dwMode});
}

DWORD CTQuillMBoard::dwFlash(DWORD dwLine, DWORD dwValue) { return _dwLineValues(IOCTL_FLASH, dwLine, {dwValue}); }

DWORD CTQuillMBoard::dwE1Restart(DWORD dwLine) {
  TE1RestartParams params = {};
  params.dwMode = E1_RESTART_TIME_SLOT;
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwLine = dwLine;
  return _dwRequest(IOCTL_E1_RESTART, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwGenTone(DWORD dwLine, DWORD dwFrequency) {
  return _dwLineValues(IOCTL_GEN_TONE, dwLine, {dwFrequency});
}

DWORD CTQuillMBoard::dwGenPBXTone(DWORD dwLine, DWORD dwTone, DWORD dwFrequencySelect) {
  return _dwLineValues(IOCTL_GEN_PBX_TONE, dwLine, {dwTone, dwFrequencySelect});
}

DWORD CTQuillMBoard::dwSetNoiseCancelerParams(DWORD dwLine, DWORD dwA, DWORD dwB) {
  return _dwLineValues(IOCTL_SET_NOISE_CANCELER_PARAMS, dwLine, {dwA, dwB});
}

DWORD CTQuillMBoard::dwSetConference(DWORD dwLine, DWORD dwOn, DWORD dwConference) {
  // The record holds the conference number before the on flag, the reverse of the parameter order.
  TConferenceParams params = {m_dwBoardHandle, dwLine, dwConference, dwOn};
  return _dwRequest(IOCTL_SET_CONFERENCE, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetSimplexSwitch(DWORD dwLine, DWORD dwOtherHandle, DWORD dwOtherLine, DWORD dwOn, DWORD dwDirect,
                                        DWORD dwExtra) {
  // A direct link sends this board's handle alone, so dwOtherHandle is ignored and both line
  // numbers go out under the one handle. The record also names the other line before dwLine.
  if (dwDirect != 0) {
    TSimplexLinkParams params = {m_dwBoardHandle, dwOn, dwOtherLine, dwLine, dwExtra};
    return _dwRequest(IOCTL_SET_SIMPLEX_LINK, &params, sizeof(params));
  }
  // Here each line travels with its own handle, so the other line may be on another board.
  TCommutationParams params = {m_dwBoardHandle, dwLine, dwOtherHandle, dwOtherLine, dwOn, dwExtra};
  return _dwRequest(IOCTL_SET_COMMUTATION, &params, sizeof(params));
}
