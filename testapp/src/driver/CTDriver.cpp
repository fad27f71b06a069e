// CTDriver: the device, the driver's requests, the board list and the line map.
#include <CTDriver.h>

#include <quill/ioctl_codes.h>

#include <CTConfig.h>
#include <CTQuillMBoard.h>
#include <KorvetIds.h>

#include <algorithm>
#include <cstring>

// Opens the driver's device, reads its board list and keeps the tables that tie boards to global
// lines. Requests pass through dwDeviceIoControl to the client, and the wrappers record a failing
// one as the last failure under m_Lock. dwOpen has to come first, because it fills the board list
// whose count bounds the configuration loops and the board list lookups. m_apBoard owns the boards
// until DeleteBoards frees them. The constructor takes over the client it is given and creates the
// Win32 one for null.
CTDriver::CTDriver(std::unique_ptr<CTDeviceClient> pClient)
    : m_pClient(pClient ? std::move(pClient) : CreateWin32DeviceClient()) {
  std::fill(std::begin(m_adwGlobalLineMap), std::end(m_adwGlobalLineMap), KORVET_LINE_FREE);
  for (auto& entry : m_adwConference) entry = KORVET_NONE;
}

CTDriver::~CTDriver() {
  // The boards go while the client is still open; the device closes last.
  dwStop();
  DeleteBoards();
  m_pClient->Close();
}

// With no open device the request fails with ERROR_INVALID_HANDLE without reaching the client.
// m_dwLastError keeps the latest nonzero code: a later success does not clear it.
DWORD CTDriver::dwDeviceIoControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                                  DWORD* pdwReturned) {
  DWORD dwError = m_pClient->blIsOpen()
                      ? m_pClient->dwControl(dwCode, pInput, dwInputSize, pOutput, dwOutputSize, pdwReturned)
                      : ERROR_INVALID_HANDLE;
  if (dwError != 0) m_dwLastError = dwError;
  return dwError;
}

void CTDriver::SetFailure(const char16_t* pwszMethod, DWORD dwMessageId, DWORD dwError) {
  std::lock_guard guard(m_Lock);
  // At most 63 characters are kept, which leaves room for the terminator; a longer method name is
  // cut.
  size_t n = std::min<size_t>(std::char_traits<char16_t>::length(pwszMethod), 63);
  std::copy_n(pwszMethod, n, m_Failure.wszMethod);
  m_Failure.wszMethod[n] = 0;
  m_Failure.dwMessageId = dwMessageId;
  m_Failure.dwError = dwError;
}

// Records the failure and hands the code back, so a caller can record and return in one statement.
DWORD CTDriver::_Fail(const char16_t* pwszMethod, DWORD dwMessageId, DWORD dwError) {
  SetFailure(pwszMethod, dwMessageId, dwError);
  return dwError;
}

// Copies under the lock, so the method, message and code belong to the same failure.
void CTDriver::GetLastFailure(TDriverFailure* pFailure) const {
  std::lock_guard guard(m_Lock);
  *pFailure = m_Failure;
}

DWORD CTDriver::dwGetLastMessageId() const {
  std::lock_guard guard(m_Lock);
  return m_Failure.dwMessageId;
}

DWORD CTDriver::dwOpen() {
  DWORD dwError = m_pClient->dwOpen(KORVET_DEVICE_NAME);
  if (dwError != 0) return _Fail(u"CTDriver::dwOpen", IDS_DRIVER_OPEN_FAILED, dwError);
  // The version request doubles as the check that the opened device is the expected driver.
  dwError = drvQMXGetVersion();
  if (dwError != 0) {
    // A driver that does not answer the version request is not ours.
    m_pClient->Close();
    return _Fail(u"CTDriver::dwOpen", IDS_WRONG_DRIVER, dwError);
  }
  return dwGetBoardList();
}

DWORD CTDriver::drvQMXGetVersion() {
  DWORD dwError = dwDeviceIoControl(IOCTL_GET_VERSION, nullptr, 0, &m_Version, sizeof(m_Version));
  return dwError ? _Fail(u"drvQMXGetVersion", IDS_DEVICE_IO_FAILED, dwError) : 0;
}

DWORD CTDriver::drvQMXGetLastError(DWORD* pdwError) {
  DWORD dwError = dwDeviceIoControl(IOCTL_GET_LAST_ERROR, nullptr, 0, pdwError, sizeof(DWORD));
  return dwError ? _Fail(u"drvQMXGetLastError", IDS_DEVICE_IO_FAILED, dwError) : 0;
}

DWORD CTDriver::drvQMXGetPciBoardAmount(DWORD* pdwCount) {
  *pdwCount = 0;
  DWORD dwError = dwDeviceIoControl(IOCTL_GET_PCI_BOARD_AMOUNT, nullptr, 0, pdwCount, sizeof(DWORD));
  return dwError ? _Fail(u"drvQMXGetPciBoardAmount", IDS_DEVICE_IO_FAILED, dwError) : 0;
}

DWORD CTDriver::drvQMXGetPciBoardInfo(DWORD dwCount) {
  // The driver may report more boards than the tables hold: read at most 16.
  dwCount = std::min(dwCount, QUILLMX_MAX_BOARDS);
  DWORD dwError = dwDeviceIoControl(IOCTL_GET_PCI_BOARD_INFO, nullptr, 0, m_aPciBoardInfo,
                                    dwCount * static_cast<DWORD>(sizeof(TPciBoardInfo)));
  if (dwError != 0) return _Fail(u"drvQMXGetPciBoardInfo", IDS_DEVICE_IO_FAILED, dwError);
  // The second request fills a parallel table: the same index names the same board in both.
  dwError = dwDeviceIoControl(IOCTL_DIRECT_GET_PCI_BOARD_INFO, nullptr, 0, m_aDirectBoardInfo,
                              dwCount * static_cast<DWORD>(sizeof(TDirectPciBoardInfo)));
  return dwError ? _Fail(u"drvQMXDirectGetPciBoardInfo", IDS_DEVICE_IO_FAILED, dwError) : 0;
}

DWORD CTDriver::dwGetBoardList() {
  // The count is zeroed first, so a failure further down leaves an empty list and the index
  // lookups give null.
  m_dwBoardCount = 0;
  std::fill(std::begin(m_aBoardList), std::end(m_aBoardList), TBoardListEntry{});
  DWORD dwCount = 0;
  DWORD dwError = drvQMXGetPciBoardAmount(&dwCount);
  // This keeps the driver's own count, while m_dwBoardCount is capped to the table: 20 reported
  // boards give 20 here and 16 there.
  m_dwDriverBoardCount = dwCount;
  if (dwError != 0 || dwCount == 0) return dwError;
  dwError = drvQMXGetPciBoardInfo(dwCount);
  if (dwError != 0) return dwError;
  m_dwBoardCount = std::min(dwCount, QUILLMX_MAX_BOARDS);
  for (DWORD i = 0; i < m_dwBoardCount; ++i) {
    const TPciBoardInfo& info = m_aPciBoardInfo[i];
    m_aBoardList[i] = {info.dwBoardType, BOARD_BUS_TYPE_PCI, info.dwPort2, info.dwPort1, info.dwIrq, info.dwBus};
  }
  return 0;
}

DWORD CTDriver::dwGetDebugData(TDebugData* pCopy) {
  TDebugData data = {};
  DWORD dwError = dwDeviceIoControl(IOCTL_GET_DEBUG_DATA, nullptr, 0, &data, sizeof(data));
  if (dwError != 0) {
    data = {};
    SetFailure(u"CTDriver::dwGetDebugData", IDS_DEVICE_IO_FAILED, dwError);
  }
  std::lock_guard guard(m_Lock);
  if (dwError == 0) m_DebugData = data;
  if (pCopy) *pCopy = data;
  return dwError;
}

void CTDriver::GetKeptDebugData(TDebugData* pCopy) const {
  std::lock_guard guard(m_Lock);
  *pCopy = m_DebugData;
}

// Reads the driver record, then one record per listed board, and stops at the first error.
// pBoardCfg needs room for m_dwBoardCount records; those after a failed one are not read.
DWORD CTDriver::dwReadConfig(TDriverCfg* pDriverCfg, TBoardCfg* pBoardCfg) {
  DWORD dwMessageId = 0;
  DWORD dwError = dwGetDriverConfigData(pDriverCfg, &dwMessageId);
  for (DWORD i = 0; dwError == 0 && i < m_dwBoardCount; ++i) dwError = dwGetBoardConfigData(&pBoardCfg[i], i, &dwMessageId);
  return dwError ? _Fail(u"CTConfig::dwGetConfigData", dwMessageId, dwError) : 0;
}

// Mirrors dwReadConfig: the driver record goes first, and the first error ends the loop with its
// message id in the failure.
DWORD CTDriver::dwWriteConfig(const TDriverCfg* pDriverCfg, const TBoardCfg* pBoardCfg) {
  DWORD dwMessageId = 0;
  DWORD dwError = dwPutDriverConfigData(pDriverCfg, &dwMessageId);
  for (DWORD i = 0; dwError == 0 && i < m_dwBoardCount; ++i) dwError = dwPutBoardConfigData(&pBoardCfg[i], i, &dwMessageId);
  return dwError ? _Fail(u"CTConfig::dwPutConfigData", dwMessageId, dwError) : 0;
}

const TBoardListEntry* CTDriver::lpGetBoardListEntry(DWORD dwBoardIndex) const {
  return dwBoardIndex < m_dwBoardCount ? &m_aBoardList[dwBoardIndex] : nullptr;
}

const TDirectPciBoardInfo* CTDriver::lpGetDirectBoardInfo(DWORD dwBoardIndex) const {
  return dwBoardIndex < m_dwBoardCount ? &m_aDirectBoardInfo[dwBoardIndex] : nullptr;
}

// The bound is the table size, not the number of listed boards, so a board that is not open gives
// null. The driver keeps ownership, and DeleteBoards ends the pointer's life.
CTQuillMBoard* CTDriver::lpGetBoard(DWORD dwBoardIndex) const {
  return dwBoardIndex < QUILLMX_MAX_BOARDS ? m_apBoard[dwBoardIndex] : nullptr;
}

CTQuillMBoard* CTDriver::lpGetBoardByLine(DWORD dwGlobalLine, DWORD* pdwLocalLine) const {
  if (dwGlobalLine >= m_dwLineCount) return nullptr;
  DWORD dwEntry = m_adwGlobalLineMap[dwGlobalLine];
  DWORD dwBoardIndex = dwEntry >> 16;
  if (dwBoardIndex >= QUILLMX_MAX_BOARDS || !m_apBoard[dwBoardIndex]) return nullptr;
  if (pdwLocalLine) *pdwLocalLine = dwEntry & 0xFFFF;
  return m_apBoard[dwBoardIndex];
}

// Searches the map for the packed entry. It returns 1 when the line is not mapped, and
// *pdwGlobalLine is then left unchanged.
DWORD CTDriver::dwGetGlobalLine(DWORD dwBoardIndex, DWORD dwLocalLine, DWORD* pdwGlobalLine) const {
  DWORD dwEntry = dwBoardIndex << 16 | dwLocalLine;
  for (DWORD dwLine = 0; dwLine < m_dwLineCount; ++dwLine) {
    if (m_adwGlobalLineMap[dwLine] == dwEntry) {
      *pdwGlobalLine = dwLine;
      return 0;
    }
  }
  return 1;
}

DWORD CTDriver::dwGetLineKind(DWORD dwGlobalLine) const {
  DWORD dwLocalLine = 0;
  CTQuillMBoard* pBoard = lpGetBoardByLine(dwGlobalLine, &dwLocalLine);
  return pBoard ? pBoard->dwGetLineKind(dwLocalLine) : KORVET_NONE;
}

void CTDriver::SetListView(CTListView* pListView) {
  for (CTQuillMBoard* pBoard : m_apBoard) {
    if (pBoard) pBoard->SetListView(pListView);
  }
}

// Only dwOn == 1 stores the conference; another value clears the entry, whatever dwConference
// says.
void CTDriver::SetLineConference(DWORD dwGlobalLine, DWORD dwConference, DWORD dwOn) {
  if (dwGlobalLine < KORVET_GLOBAL_LINES) m_adwConference[dwGlobalLine] = dwOn == 1 ? dwConference : KORVET_NONE;
}

DWORD CTDriver::dwGetLineConference(DWORD dwGlobalLine) const {
  return dwGlobalLine < KORVET_GLOBAL_LINES ? m_adwConference[dwGlobalLine].load() : KORVET_NONE;
}

// The exchange reads and clears in one step, so of two concurrent calls for a line just one gets
// TRUE.
BOOL CTDriver::blLeaveConference(DWORD dwGlobalLine) {
  if (dwGlobalLine >= KORVET_GLOBAL_LINES) return FALSE;
  return m_adwConference[dwGlobalLine].exchange(KORVET_NONE) != KORVET_NONE;
}

void CTDriver::_ClearTables() {
  m_H100Slots.Clear();
  m_Links.Clear();
  std::fill(std::begin(m_adwGlobalLineMap), std::end(m_adwGlobalLineMap), KORVET_LINE_FREE);
  for (auto& entry : m_adwConference) entry = KORVET_NONE;
  m_dwLineCount = 0;
}

void CTDriver::DeleteBoards() {
  // The poll thread reads the boards: it ends before any of them goes.
  StopPollThread();
  // The loop takes the pointers by reference so that it can null the slots; loops and lookups over
  // m_apBoard then skip them.
  for (CTQuillMBoard*& pBoard : m_apBoard) {
    delete pBoard;
    pBoard = nullptr;
  }
  _ClearTables();
}
