// CTQuillMBoard: the E1 mezzanine status and the E1 line restart. Each carries
// the board handle; a failure records message 97.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>

DWORD CTQuillMBoard::dwGetE1State(DWORD dwAttic, TE1Status* pStatus) {
  TE1StatusParams params = {m_dwBoardHandle, dwAttic};
  return _dwRequest(IOCTL_GET_E1_STATUS, &params, sizeof(params), pStatus, sizeof(TE1Status));
}

DWORD CTQuillMBoard::dwE1Restart(DWORD dwAttic, DWORD dwE1Line) {
  TE1RestartParams params = {};
  params.dwMode = E1_RESTART_TRUNK;
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwAttic = dwAttic;
  params.dwE1Line = dwE1Line;
  return _dwRequest(IOCTL_E1_RESTART, &params, sizeof(params));
}
