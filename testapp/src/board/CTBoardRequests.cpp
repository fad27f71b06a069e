// CTQuillMBoard: the board and line requests. Each builds its record with the
// board handle in the first word; a failure records message 97.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>
#include <quill/line_records.h>

#include <CTDriver.h>
#include <CTOemText.h>
#include <KorvetIds.h>

#include <cstring>

// Packs board and line calls into request records and passes them to the driver object through
// this one function, which returns 0 or the result of _dwFail. The status of all lines lands in
// m_PollBlocks and is then copied to m_StatusArray under m_DataLock, so readers of the copy do not
// wait for the device. Off-hook and dial calls look at the line kind first, because an E1 time
// slot needs another request or another record. A successful dwDial with an originator clears the
// line's m_adwDialDone flag, which the poll sets again.
DWORD CTQuillMBoard::_dwRequest(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize) {
  DWORD dwError = m_pDriver->dwDeviceIoControl(dwCode, pInput, dwInputSize, pOutput, dwOutputSize);
  return dwError ? _dwFail(IDS_DEVICE_IO_FAILED, dwError) : 0;
}

DWORD CTQuillMBoard::dwGetLineStatus(DWORD dwLine, TLineStatus* pStatus) {
  // The single value is the number of status blocks wanted, here 1, matching the size of the
  // caller's buffer.
  TLineParams params = {m_dwBoardHandle, dwLine, {1}};
  return _dwRequest(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), pStatus, sizeof(TLineStatus));
}

DWORD CTQuillMBoard::_dwGetAllLineStatus() {
  if (m_dwLineCount == 0) return 0;
  TLineParams params = {m_dwBoardHandle, 0, {m_dwLineCount}};
  DWORD dwError = _dwRequest(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), m_PollBlocks.data(),
                             m_dwLineCount * static_cast<DWORD>(sizeof(TLineStatus)));
  if (dwError != 0) return dwError;
  std::lock_guard guard(m_DataLock);
  std::copy(m_PollBlocks.begin(), m_PollBlocks.end(), m_StatusArray.begin());
  ++m_dwPollReads;
  return 0;
}

DWORD CTQuillMBoard::dwGetTmsLoad() {
  DWORD dwHandle = m_dwBoardHandle;
  TTmsLoadInfo load = {};
  DWORD dwError = _dwRequest(IOCTL_GET_TMS_LOAD, &dwHandle, sizeof(dwHandle), &load, sizeof(load));
  // The lock is taken only after the request has returned. A failure stores zeros, so no old load
  // figures stay behind.
  std::lock_guard guard(m_DataLock);
  m_TmsLoad = dwError ? TTmsLoadInfo{} : load;
  return dwError;
}

// The answer goes straight into m_Properties. _ShowCallerId and the E1 setup choose by its
// signalling field, so it has to be filled before they run.
DWORD CTQuillMBoard::dwGetBoardProperties() {
  DWORD dwHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_GET_BOARD_PROPERTIES, &dwHandle, sizeof(dwHandle), &m_Properties, sizeof(m_Properties));
}

// Because the record is zeroed first, a board that answers no bytes has an attic count of 0, and
// dwSetE1Params then returns without sending anything.
DWORD CTQuillMBoard::dwGetE1HardwareInfo() {
  DWORD dwHandle = m_dwBoardHandle;
  m_E1HardwareInfo = {};  // a board without E1 answers no bytes
  return _dwRequest(IOCTL_GET_E1_HARDWARE_INFO, &dwHandle, sizeof(dwHandle), &m_E1HardwareInfo,
                    sizeof(m_E1HardwareInfo));
}

// Both outputs are written even when the request fails, so the pointers must be valid and the
// caller has to test the result before using the values.
DWORD CTQuillMBoard::dwGetE1MonConnection(DWORD dwLine, DWORD* pdwConnection, DWORD* pdwSlot) {
  DWORD adwInput[2] = {m_dwBoardHandle, dwLine};
  TE1MonitorConnection connection = {};
  DWORD dwError = _dwRequest(IOCTL_GET_E1_MONITOR_CONNECTION, adwInput, sizeof(adwInput), &connection,
                             sizeof(connection));
  *pdwConnection = connection.dwConnection;
  *pdwSlot = connection.dwTimeSlot;
  return dwError;
}

DWORD CTQuillMBoard::dwE1Answer(DWORD dwLine) {
  DWORD adwInput[2] = {m_dwBoardHandle, dwLine};
  return _dwRequest(IOCTL_E1_ANSWER, adwInput, sizeof(adwInput));
}

// An off-hook request on an E1 time slot with an incoming call answers the
// call; an on-hook request there rejects it as on any other line.
DWORD CTQuillMBoard::dwSetHook(DWORD dwLine, DWORD dwState) {
  if (dwState != 0 && dwGetLineKind(dwLine) == LINE_KIND_E1TS && blIsIncomingCall(dwLine)) return dwE1Answer(dwLine);
  TLineParams params = {m_dwBoardHandle, dwLine, {dwState}};
  return _dwRequest(IOCTL_SET_HOOK, &params, LINE_PARAMS_SIZE(1));
}

DWORD CTQuillMBoard::dwSetHookEx(DWORD dwLine, DWORD dwState, DWORD dwCause) {
  // When the call is answered this way dwCause is not sent; it travels only in the two-value hook
  // record below.
  if (dwState != 0 && dwGetLineKind(dwLine) == LINE_KIND_E1TS && blIsIncomingCall(dwLine)) return dwE1Answer(dwLine);
  TLineParams params = {m_dwBoardHandle, dwLine, {dwState, dwCause}};
  return _dwRequest(IOCTL_SET_HOOK, &params, LINE_PARAMS_SIZE(2));
}

DWORD CTQuillMBoard::_dwSendDial(DWORD dwLine, const WCHAR* pwszDigits, const WCHAR* pwszOriginator, BOOL blTone) {
  TDialParams params = {};
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwLine = dwLine;
  params.cMode = blTone ? 'T' : 'P';
  WideToOemField(pwszDigits, params.szDigits, sizeof(params.szDigits));
  WideToOemField(pwszOriginator, params.szOriginator, sizeof(params.szOriginator));
  // Both dial helpers use the same request code with different records. This one sends the short
  // size and not the whole TDialParams; the E1 helper sends its full record.
  return _dwRequest(IOCTL_DIAL, &params, DIAL_PARAMS_SHORT_SIZE);
}

DWORD CTQuillMBoard::_dwSendE1Dial(DWORD dwLine, const WCHAR* pwszCalled, const WCHAR* pwszCalling, DWORD dwCategory) {
  TE1DialParams params = {};
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwLine = dwLine;
  WideToOemField(pwszCalled, params.szCalledNumber, sizeof(params.szCalledNumber));
  WideToOemField(pwszCalling, params.szCallingNumber, sizeof(params.szCallingNumber));
  params.dwCategory = dwCategory;
  return _dwRequest(IOCTL_DIAL, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwDial(DWORD dwLine, const WCHAR* pwszDigits, BOOL blTone) {
  // An E1 time slot is skipped with result 0, so 0 from this overload does not prove that digits
  // were sent.
  if (dwGetLineKind(dwLine) == LINE_KIND_E1TS) return 0;
  return _dwSendDial(dwLine, pwszDigits, nullptr, blTone);
}

DWORD CTQuillMBoard::dwDial(DWORD dwLine, const WCHAR* pwszDigits, const WCHAR* pwszOriginator, BOOL blTone) {
  DWORD dwGlobalLine = 0;
  // The global number itself is not used: the call checks that the board and line pair is known to
  // the driver. On failure the result is a plain 1 and no message is recorded here.
  if (m_pDriver->dwGetGlobalLine(m_dwBoardIndex, dwLine, &dwGlobalLine) != 0) return 1;
  // On an E1 time slot blTone has no effect and the category is sent as 0; dwE1Dial is the way to
  // send another one.
  DWORD dwError = dwGetLineKind(dwLine) == LINE_KIND_E1TS ? _dwSendE1Dial(dwLine, pwszDigits, pwszOriginator, 0)
                                                          : _dwSendDial(dwLine, pwszDigits, pwszOriginator, blTone);
  // The flag is cleared only for a dial the driver accepted, and the bound keeps the index inside
  // the array.
  if (dwError == 0 && dwLine < QUILLMX_MAX_LINES) {
    std::lock_guard guard(m_DataLock);
    m_adwDialDone[dwLine] = 0;
  }
  return dwError;
}

DWORD CTQuillMBoard::dwE1Dial(DWORD dwLine, const WCHAR* pwszCalled, const WCHAR* pwszCalling, DWORD dwCategory) {
  // This mirrors the three-argument dwDial: other line kinds are skipped with result 0. It leaves
  // m_adwDialDone alone.
  if (dwGetLineKind(dwLine) != LINE_KIND_E1TS) return 0;
  return _dwSendE1Dial(dwLine, pwszCalled, pwszCalling, dwCategory);
}

DWORD CTQuillMBoard::dwE1ToneGenerator(DWORD dwLine, const WCHAR* pwszDigits) {
  TE1ToneGeneratorParams params = {};
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwLine = dwLine;
  params.dwUnused[0] = 80;
  params.dwUnused[1] = 80;
  WideToOemField(pwszDigits, params.szDigits, sizeof(params.szDigits));
  return _dwRequest(IOCTL_E1_TONE_GENERATOR, &params, sizeof(params));
}
