// CTQuillMBoard: opening and closing the board, its records and its line tests.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>
#include <spindlex.h>

#include <CTConfig.h>
#include <CTDriver.h>
#include <CTDriverTables.h>
#include <CTListView.h>
#include <KorvetIds.h>

#include <algorithm>
#include <new>

// Holds the life cycle of one board and the records kept for it. dwOpen loads the board
// configuration and the loader image, has the driver open the board and sizes the status arrays
// from the answer; dwStart and dwStop switch the interrupt, and dwClose gives the handle back.
// Line records, load figures and the driver error are guarded by m_DataLock, the list view and the
// poll blocks by m_PollLock. Failures pass through _dwFail, where a message id is kept for the
// user while the error code goes to the caller.
CTQuillMBoard::CTQuillMBoard(CTDriver* pDriver, DWORD dwBoardIndex)
    : m_pDriver(pDriver), m_dwBoardIndex(dwBoardIndex), m_LineCfg(QUILLMX_MAX_LINES) {
  for (DWORD* pPair : m_adwH100RxPair) pPair[0] = pPair[1] = KORVET_NONE;
}

CTQuillMBoard::~CTQuillMBoard() {
  // The interrupt is stopped while the board is still open, then the handle is released. Both
  // calls do nothing if there is nothing to undo.
  dwStop();
  dwClose();
}

DWORD CTQuillMBoard::_dwFail(DWORD dwMessageId, DWORD dwError) {
  // Passing the error through lets callers record the message and return in one statement.
  m_dwMessageId = dwMessageId;
  return dwError;
}

DWORD CTQuillMBoard::_dwReadImage(const WCHAR* pwszPath, std::vector<BYTE>& image) {
  TFile file;
  DWORD dwError = file.dwOpen(pwszPath, TFILE_READ);
  if (dwError != 0) return _dwFail(IDS_IMAGE_OPEN_FAILED, dwError);
  DWORD dwSize = 0;
  if ((dwError = file.dwGetSize(&dwSize)) != 0) return _dwFail(IDS_IMAGE_READ_FAILED, dwError);
  try {
    image.resize(dwSize);
  } catch (const std::bad_alloc&) {
    return _dwFail(IDS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  }
  DWORD dwDone = 0;
  dwError = file.dwRead(image.data(), dwSize, &dwDone);
  // A read that ends early without an error is still a failure, since a partial image must not
  // reach the driver.
  if (dwError == 0 && dwDone != dwSize) dwError = ERROR_READ_FAULT;
  return dwError ? _dwFail(IDS_IMAGE_READ_FAILED, dwError) : 0;
}

DWORD CTQuillMBoard::dwOpen(DWORD, DWORD dwPort) {
  // Emptied at the start, so a failed open does not leave the previous board's answer behind.
  m_OpenResult = {};
  auto pConfig = std::make_unique<TBoardCfg>();
  DWORD dwError = dwGetBoardConfig(pConfig.get());
  if (dwError != 0) return dwError;
  std::vector<BYTE> image;
  if ((dwError = _dwReadImage(pConfig->szLoaderFile, image)) != 0) return dwError;

  TOpenBoardParams params = {};
  params.dwBasePort = dwPort;
  // The driver gets the address as a number, so the vector must stay alive and unresized until the
  // request returns.
  params.lpImage = reinterpret_cast<uintptr_t>(image.data());
  params.dwImageSize = static_cast<DWORD>(image.size());
  params.dwH100Enable = pConfig->dwNoH100 == 0;
  params.dwSdramTest = pConfig->dwSdramTest;
  params.dwNoResetOnClose = pConfig->dwNoResetAfterClose;
  params.dwIgnoreWeights = pConfig->dwIgnoreWeights;
  params.dwH100Terminator = pConfig->dwH100Terminator;
  params.dwDspType = pConfig->dwDspType;
  params.dwH100Mode = 0;
  params.dwH100Lines = pConfig->dwShowH100Lines;
  TOpenBoardResult result = {};
  dwError = m_pDriver->dwDeviceIoControl(IOCTL_OPEN_BOARD, &params, sizeof(params), &result, sizeof(result));
  if (dwError != 0) return _dwFail(IDS_BOARD_OPEN_FAILED, dwError);

  m_OpenResult = result;
  // Stored before the E1 query, because dwClose on the failure path sends this handle to the
  // driver.
  m_dwBoardHandle = result.dwBoardHandle;
  // The tables hold 256 lines a board, whatever the answer says.
  m_dwLineCount = std::min(result.dwLineCount, QUILLMX_MAX_LINES);
  if ((dwError = dwGetE1HardwareInfo()) != 0) {
    dwClose();
    return _dwFail(IDS_DEVICE_IO_FAILED, dwError);
  }
  {
    std::lock_guard guard(m_DataLock);
    // Fresh blocks, one per line, so status from an earlier opening is not shown. This lock is
    // released before m_PollLock is taken, and the two are not held together.
    m_StatusArray.assign(m_dwLineCount, TLineStatus{});
    std::fill(std::begin(m_adwDialDone), std::end(m_adwDialDone), 0u);
  }
  {
    std::lock_guard guard(m_PollLock);
    m_PollBlocks.assign(m_dwLineCount, TLineStatus{});
  }
  m_dwHasIsdnmLine = std::any_of(result.bLineKind, result.bLineKind + m_dwLineCount,
                                 [](BYTE bKind) { return bKind == LINE_KIND_ISDNM; });
  m_dwStarted = 0;
  m_dwTick = 0;
  return 0;
}

DWORD CTQuillMBoard::dwClose() {
  if (!blIsOpen()) return 0;
  // The view is detached before the driver is asked, so it stays detached even if closing fails.
  SetListView(nullptr);
  DWORD dwHandle = m_dwBoardHandle;
  DWORD dwError = m_pDriver->dwDeviceIoControl(IOCTL_CLOSE_BOARD, &dwHandle, sizeof(dwHandle), nullptr, 0);
  if (dwError != 0) return dwError;  // still open: handle and status blocks stay
  {
    std::lock_guard guard(m_DataLock);
    m_StatusArray.clear();
  }
  m_dwBoardHandle = QUILLMX_INVALID_HANDLE;
  return 0;
}

DWORD CTQuillMBoard::dwStart() {
  DWORD dwError = m_pDriver->dwDeviceIoControl(IOCTL_START_INTERRUPT, nullptr, 0, nullptr, 0);
  if (dwError != 0) return _dwFail(IDS_IRQ_BUSY, dwError);
  m_dwStarted = 1;
  return 0;
}

DWORD CTQuillMBoard::dwStop() {
  if (!m_dwStarted) return 0;
  SetListView(nullptr);
  DWORD dwError = m_pDriver->dwDeviceIoControl(IOCTL_STOP_INTERRUPT, nullptr, 0, nullptr, 0);
  // Cleared even when the driver reports an error, so a second dwStop sends nothing.
  m_dwStarted = 0;
  return dwError;
}

void CTQuillMBoard::SetListView(CTListView* pListView) {
  std::lock_guard guard(m_PollLock);
  // The first view attached keeps its place: another one is ignored until nullptr has been passed
  // to detach it.
  if (!pListView || !m_pListView) m_pListView = pListView;
}

DWORD CTQuillMBoard::dwGetBoardConfig(TBoardCfg* pConfig) {
  DWORD dwError = dwGetBoardConfigData(pConfig, m_dwBoardIndex);
  return dwError ? _dwFail(IDS_CFG_OPEN_DEFAULTS, dwError) : 0;
}

// Records are read from the file without the lock and put in place in one swap, so other threads
// see the old set or the new one, never a mixture. A failing line does not stop the loop; the
// first error is what the caller gets.
DWORD CTQuillMBoard::dwLoadLineConfig() {
  std::vector<TLineCfg> records(QUILLMX_MAX_LINES, TLineCfg{});
  CTConfig config;
  DWORD dwFirstError = 0;
  // Two limits apply: the board's own line count and the end of the file's line table, which a
  // board with a high first global line may reach sooner.
  for (DWORD dwLine = 0; dwLine < m_dwLineCount && m_dwFirstGlobalLine + dwLine < KORVET_CFG_LINES; ++dwLine) {
    DWORD dwError = config.dwGetConfigData(&records[dwLine], CFG_SECTION_LINE, m_dwFirstGlobalLine + dwLine);
    if (dwError != 0 && dwFirstError == 0) dwFirstError = dwError;
  }
  std::lock_guard guard(m_DataLock);
  // The old records leave in the local vector and are freed after the lock is released.
  m_LineCfg.swap(records);
  return dwFirstError;
}

void CTQuillMBoard::GetLineConfig(DWORD dwLine, TLineCfg* pConfig) const {
  std::lock_guard guard(m_DataLock);
  *pConfig = dwLine < QUILLMX_MAX_LINES ? m_LineCfg[dwLine] : TLineCfg{};
}

void CTQuillMBoard::SetLineConfig(DWORD dwLine, const TLineCfg* pConfig) {
  // A line out of range is ignored without an error. For a valid one the change is in memory;
  // saving it to the file is the caller's task.
  if (dwLine >= QUILLMX_MAX_LINES) return;
  std::lock_guard guard(m_DataLock);
  m_LineCfg[dwLine] = *pConfig;
}

void CTQuillMBoard::GetTmsLoad(TTmsLoadInfo* pLoad) const {
  std::lock_guard guard(m_DataLock);
  *pLoad = m_TmsLoad;
}

DWORD CTQuillMBoard::dwGetDriverError() const {
  std::lock_guard guard(m_DataLock);
  return m_dwDriverError;
}

void CTQuillMBoard::SetDriverError(DWORD dwError) {
  std::lock_guard guard(m_DataLock);
  m_dwDriverError = dwError;
}
