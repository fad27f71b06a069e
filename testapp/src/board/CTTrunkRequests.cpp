// CTQuillMBoard: the E1 trunk, H.100 interface and ISDNM command requests.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>
#include <spindlex.h>

#include <CTDriver.h>
#include <CTDriverTables.h>
#include <KorvetIds.h>

namespace {

// Sends the requests for E1 trunks, the H.100 bus and ISDNM commands, adding the board handle to
// the parameters. Two kinds of bookkeeping go with the H.100 requests: receive pairs are
// remembered per line in this object, while transmit slots live in a table obtained from the
// driver object. Both are updated after the driver has accepted a request, so a refused one leaves
// them as they were. The ISDNM command is written to a log, if one is set, before it is sent.
constexpr DWORD kNumberTypeReserved = 5;  // sent as the next type

}  // namespace

DWORD CTQuillMBoard::_dwE1LineValue(DWORD dwCode, DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  TE1LineParams params = {m_dwBoardHandle, dwAttic, dwE1Line, dwValue};
  return _dwRequest(dwCode, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetE1SynchroType(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  return _dwE1LineValue(IOCTL_SET_E1_SYNCHRO_TYPE, dwAttic, dwE1Line, dwValue);
}

DWORD CTQuillMBoard::dwSetE1SLinearCode(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  return _dwE1LineValue(IOCTL_SET_E1_LINEAR_CODE, dwAttic, dwE1Line, dwValue);
}

DWORD CTQuillMBoard::dwSetE1MonitorMode(DWORD dwAttic, DWORD dwE1Line, DWORD dwValue) {
  return _dwE1LineValue(IOCTL_SET_E1_MONITOR_MODE, dwAttic, dwE1Line, dwValue);
}

DWORD CTQuillMBoard::dwSetE1VoiceSynchro(DWORD dwAttic, DWORD dwE1Line, DWORD dwSource) {
  // The source comes before the attic and the line here, unlike in TE1LineParams, so
  // _dwE1LineValue cannot serve this request.
  TE1VoiceSynchroParams params = {m_dwBoardHandle, dwSource, dwAttic, dwE1Line};
  return _dwRequest(IOCTL_SET_E1_VOICE_SYNCHRO, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetEdss1Params(TEdss1Params* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  // Both types are adjusted in the caller's own structure: 5 becomes 6, other values stay. A
  // second call with the same structure changes nothing more.
  for (ULONG* pType : {&pParams->dwCallingType, &pParams->dwCalledType}) {
    if (*pType == kNumberTypeReserved) *pType = kNumberTypeReserved + 1;
  }
  return _dwRequest(IOCTL_SET_EDSS1_PARAMS, pParams, sizeof(*pParams));
}

DWORD CTQuillMBoard::dwSetSs7Params(TSs7Params* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_SS7_PARAMS, pParams, sizeof(*pParams));
}

DWORD CTQuillMBoard::dwSetE1Properties(TE1Properties* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_E1_PROPERTIES, pParams, sizeof(*pParams));
}

DWORD CTQuillMBoard::_dwSetH100Line(DWORD dwLine, DWORD dwLink, DWORD dwReceive, DWORD dwStream, DWORD dwSlot) {
  TH100LineProperties params = {};
  params.dwBoardHandle = m_dwBoardHandle;
  params.dwLine = dwLine;
  params.dwConnect = dwLink;
  // 1 marks a receive link and 0 a transmit link, as the two public methods below pass it.
  params.dwDirection = dwReceive;
  params.dwStream = dwStream;
  params.dwTimeSlot = dwSlot;
  return _dwRequest(IOCTL_H100_SET_LINE_PROPERTIES, &params, sizeof(params));
}

DWORD CTQuillMBoard::dwSetH100RxLineProperties(DWORD dwLine, DWORD dwLink, DWORD dwStream, DWORD dwSlot) {
  DWORD dwError = _dwSetH100Line(dwLine, dwLink, 1, dwStream, dwSlot);
  // The bound protects the pair array, not the request: a line past the limit is still sent to the
  // driver but not remembered.
  if (dwError == 0 && dwLine < QUILLMX_MAX_LINES) {
    // Unlinking resets both halves to KORVET_NONE, whatever stream and slot were passed in.
    m_adwH100RxPair[dwLine][0] = dwLink ? dwStream : KORVET_NONE;
    m_adwH100RxPair[dwLine][1] = dwLink ? dwSlot : KORVET_NONE;
  }
  return dwError;
}

// The slot table holds what this program transmits on the bus: a line links once and
// unlinks only what it linked.
DWORD CTQuillMBoard::dwSetH100TxLineProperties(DWORD dwLine, DWORD dwLink, DWORD dwStream, DWORD dwSlot) {
  CTH100SlotTable* pSlots = m_pDriver->lpGetH100SlotTable();
  const BOOL blHeld = pSlots->blFind(m_dwBoardHandle, dwLine);
  // Linking twice is refused before the driver is asked. To move a line to another slot, unlink it
  // first and then link it again.
  if (dwLink && blHeld) return _dwFail(IDS_DEVICE_IO_FAILED, ERROR_BUSY);
  if (!dwLink && !blHeld) return _dwFail(IDS_DEVICE_IO_FAILED, ERROR_INVALID_PARAMETER);
  DWORD dwError = _dwSetH100Line(dwLine, dwLink, 0, dwStream, dwSlot);
  // The table follows the driver's answer. Entering the slot earlier would leave a refused link
  // marked as held and block the next attempt.
  if (dwError == 0) pSlots->dwSetSlot(dwLink, m_dwBoardHandle, dwLine, dwStream, dwSlot);
  return dwError;
}

DWORD CTQuillMBoard::dwSetH100IntParams(TH100IntParams* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_H100_SET_INT_PARAMS, pParams, sizeof(*pParams));
}

// Logged first, to the command log of the parameter file being sent.
DWORD CTQuillMBoard::dwSendISDNMCommand(TIsdnmCommand* pCommand) {
  pCommand->dwBoardHandle = m_dwBoardHandle;
  if (m_pIsdnmLog) {
    // The counter goes up only while a log is set, so it numbers logged commands, not sent ones.
    // The first three command words are printed whatever dwSize says.
    m_pIsdnmLog->PrintString("%d:(command_size = %d)\t0x%08X\t0x%08X\t0x%08X\n", static_cast<int>(++m_dwIsdnmLogCount),
                             static_cast<int>(pCommand->dwSize), pCommand->dwCommand[0], pCommand->dwCommand[1],
                             pCommand->dwCommand[2]);
  }
  // The whole structure is sent, not just the dwSize part, so unused words should be set by the
  // caller too.
  return _dwRequest(IOCTL_ISDNM_COMMAND, pCommand, sizeof(*pCommand));
}
