// CTQuillMBoard: the line requests that only the setting dialogs send.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>

DWORD CTQuillMBoard::dwSetDTMFSensibility(DWORD dwLine, DWORD dwValue) {
  TLineParams params = {m_dwBoardHandle, dwLine, {dwValue}};
  return _dwRequest(IOCTL_SET_DTMF_SENSIBILITY, &params, LINE_PARAMS_SIZE(1));
}
