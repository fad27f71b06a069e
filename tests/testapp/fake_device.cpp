// The fake driver's answers.
#include "fake_device.h"

#include <algorithm>
#include <cstring>
#include <string>

// Answers device requests from in-memory state, all guarded by one mutex. A request enters through
// FakeDevice, is recorded by FakeDriver::dwControl, meets an injected fault if there is one, and
// otherwise goes to _Answer with the mutex still held. Line status and TMS loads belong to an open
// board, so a test must have the board opened before it sets them, and closing discards them. E1
// status and restart answers are kept by board index and mezzanine apart from that, so they can be
// set at any time.
void FakeDriver::Fail(DWORD dwCode, DWORD dwError) {
  std::lock_guard guard(lock);
  if (dwError) {
    // The fault stays for later requests of this code until it is cleared, and a second call
    // replaces the earlier error.
    m_Faults[dwCode] = dwError;
  } else {
    m_Faults.erase(dwCode);
  }
}

// Events pile up by OR until a status read reports and clears them, while the state word is simply
// replaced. A board that is not open or a line past its last one is ignored without notice. The
// edit callback runs last and under the non-recursive mutex, so it must not call a method that
// locks.
void FakeDriver::Event(DWORD dwBoardIndex, DWORD dwLine, DWORD dwEvents, DWORD dwState,
                       const std::function<void(TLineStatus&)>& edit) {
  std::lock_guard guard(lock);
  auto it = m_Open.find(dwBoardIndex);
  if (it == m_Open.end() || dwLine >= it->second.status.size()) return;
  TLineStatus& status = it->second.status[dwLine];
  status.dwEvents |= dwEvents;
  status.dwState = dwState;
  if (edit) edit(status);
}

// Does nothing when the board is not open.
void FakeDriver::SetTmsLoad(DWORD dwBoardIndex, std::vector<DWORD> loads) {
  std::lock_guard guard(lock);
  auto it = m_Open.find(dwBoardIndex);
  if (it != m_Open.end()) it->second.loads = std::move(loads);
}

void FakeDriver::SetE1Status(DWORD dwBoardIndex, DWORD dwAttic, const TE1Status& status) {
  std::lock_guard guard(lock);
  m_E1Status[{dwBoardIndex, dwAttic}] = status;
}

// The flags are kept here until a restart request ORs them into the mezzanine's status, and they
// stay set for later restarts.
void FakeDriver::AnswerE1Restart(DWORD dwBoardIndex, DWORD dwAttic, DWORD dwFlags) {
  std::lock_guard guard(lock);
  m_E1RestartAnswer[{dwBoardIndex, dwAttic}] = dwFlags;
}

std::vector<FakeRequest> FakeDriver::Requests() {
  std::lock_guard guard(lock);
  return m_Requests;
}

// Takes no lock itself, because the Requests() it calls locks the same non-recursive mutex. Moving
// the entries out is harmless to the record, since they come from a copy.
std::vector<FakeRequest> FakeDriver::Requests(DWORD dwCode) {
  std::vector<FakeRequest> found;
  for (FakeRequest& request : Requests()) {
    if (request.dwCode == dwCode) found.push_back(std::move(request));
  }
  return found;
}

size_t FakeDriver::Count(DWORD dwCode) { return Requests(dwCode).size(); }

void FakeDriver::ClearRequests() {
  std::lock_guard guard(lock);
  m_Requests.clear();
}

BOOL FakeDriver::blInterruptStarted() {
  std::lock_guard guard(lock);
  return m_blInterrupt;
}

BOOL FakeDriver::blIsOpen(DWORD dwBoardIndex) {
  std::lock_guard guard(lock);
  return m_Open.count(dwBoardIndex) != 0;
}

// Handle 3 gives index 0 and handle 4 index 1. A handle below 3 wraps to a huge key that matches
// no board, so it yields -1 just as a closed board does. The caller must hold the lock.
int FakeDriver::_IndexOfHandle(DWORD dwHandle) const {
  int index = static_cast<int>(dwHandle) - 3;
  return m_Open.count(static_cast<DWORD>(index)) ? index : -1;
}

DWORD FakeDriver::dwControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                            DWORD* pdwReturned) {
  if (onRequest) onRequest(dwCode);
  std::lock_guard guard(lock);
  auto* pIn = static_cast<const BYTE*>(pInput);
  m_Requests.push_back({dwCode, std::vector<BYTE>(pIn, pIn + (pIn ? dwInputSize : 0))});
  if (pdwReturned) *pdwReturned = 0;
  auto fault = m_Faults.find(dwCode);
  if (fault != m_Faults.end()) return fault->second;
  return _Answer(dwCode, pIn, dwInputSize, static_cast<BYTE*>(pOutput), dwOutputSize, pdwReturned);
}

DWORD FakeDriver::_Answer(DWORD dwCode, const BYTE* pInput, DWORD dwInputSize, BYTE* pOutput, DWORD dwOutputSize,
                          DWORD* pdwReturned) {
  // A buffer that is too small gets an error and no data, and the returned size stays at the 0 set
  // by dwControl.
  auto answer = [&](const void* pData, size_t size) -> DWORD {
    if (dwOutputSize < size) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(pOutput, pData, size);
    if (pdwReturned) *pdwReturned = static_cast<DWORD>(size);
    return 0;
  };
  // Reads the 32-bit word at index i, or 0 when the input is too short. A request without input
  // therefore names handle 0, which is never open.
  auto word = [&](size_t i) -> DWORD {
    DWORD w = 0;
    if (pInput && dwInputSize >= (i + 1) * 4) std::memcpy(&w, pInput + i * 4, 4);
    return w;
  };
  // A reported count above the number of specs repeats them from the start: with two specs and a
  // count of 3, the third board is described by spec 0.
  DWORD dwBoards = dwReportedBoards == ~0u ? static_cast<DWORD>(boards.size()) : dwReportedBoards;
  switch (dwCode) {
    case IOCTL_GET_VERSION: {
      TDriverVersion version = {10, 2, 5, 10};
      return answer(&version, sizeof(version));
    }
    case IOCTL_GET_PCI_BOARD_AMOUNT:
      return answer(&dwBoards, sizeof(dwBoards));
    case IOCTL_GET_PCI_BOARD_INFO: {
      std::vector<TPciBoardInfo> info;
      for (DWORD i = 0; i < dwBoards; ++i) {
        const FakeBoardSpec& b = boards[i % boards.size()];
        info.push_back({b.dwType, b.dwPort2, b.dwPort1, b.dwIrq, b.dwBus});
      }
      // A short buffer receives as many whole records as fit instead of an error.
      DWORD dwFit = std::min<DWORD>(dwBoards, dwOutputSize / sizeof(TPciBoardInfo));
      return answer(info.data(), dwFit * sizeof(TPciBoardInfo));
    }
    case IOCTL_DIRECT_GET_PCI_BOARD_INFO: {
      std::vector<TDirectPciBoardInfo> info(dwBoards);
      for (DWORD i = 0; i < dwBoards; ++i) {
        const FakeBoardSpec& b = boards[i % boards.size()];
        info[i] = {b.dwType, b.dwPort1, 256, b.dwPort2, 256, 0xF0000000u + i * 0x10000, 0x10000, 0, 0, b.dwIrq, b.dwBus};
      }
      DWORD dwFit = std::min<DWORD>(dwBoards, dwOutputSize / sizeof(TDirectPciBoardInfo));
      return answer(info.data(), dwFit * sizeof(TDirectPciBoardInfo));
    }
    case IOCTL_OPEN_BOARD: {
      if (dwInputSize != sizeof(TOpenBoardParams64)) return ERROR_INVALID_PARAMETER;
      TOpenBoardParams64 params;
      std::memcpy(&params, pInput, sizeof(params));
      if (params.lpImage == 0 || params.dwImageSize == 0) return ERROR_INVALID_PARAMETER;
      for (DWORD i = 0; i < boards.size(); ++i) {
        const FakeBoardSpec& b = boards[i];
        // A board is found by its second port when that is nonzero, else by its first. The default
        // boards thus open at 0xD000 and 0xE000.
        if (params.dwBasePort != (b.dwPort2 ? b.dwPort2 : b.dwPort1)) continue;
        if (m_Open.count(i)) return ERROR_BUSY;
        TOpenBoardResult result = {};
        result.dwBoardHandle = dwHandleOf(i);
        result.dwDeviceNumber = 1000 + i;
        result.dwLineCount = static_cast<DWORD>(b.kinds.size());
        std::copy_n(b.kinds.begin(), std::min<size_t>(b.kinds.size(), QUILLMX_MAX_LINES), result.bLineKind);
        // Creating this entry is what marks the board as open, and its status blocks start blank.
        m_Open[i].status.assign(b.kinds.size(), TLineStatus{});
        return answer(&result, sizeof(result));
      }
      return ERROR_DEV_NOT_EXIST;
    }
    case IOCTL_CLOSE_BOARD: {
      int index = _IndexOfHandle(word(0));
      if (index < 0) return ERROR_INVALID_HANDLE;
      m_Open.erase(static_cast<DWORD>(index));
      return 0;
    }
    case IOCTL_START_INTERRUPT:
      // Needs at least one open board. Closing boards later does not reset the flag.
      if (m_Open.empty()) return ERROR_NOT_READY;
      m_blInterrupt = TRUE;
      return 0;
    case IOCTL_STOP_INTERRUPT:
      m_blInterrupt = FALSE;
      return 0;
    case IOCTL_GET_E1_HARDWARE_INFO: {
      int index = _IndexOfHandle(word(0));
      if (index < 0) return ERROR_INVALID_HANDLE;
      const TE1HardwareInfo& e1 = boards[index].e1;
      // Without mezzanines the request succeeds but returns no bytes.
      return e1.dwAtticCount ? answer(&e1, sizeof(e1)) : 0;
    }
    case IOCTL_GET_BOARD_PROPERTIES: {
      int index = _IndexOfHandle(word(0));
      if (index < 0) return ERROR_INVALID_HANDLE;
      const FakeBoardSpec& b = boards[index];
      TBoardProperties p = {};
      p.dwBusType = BOARD_BUS_TYPE_PCI;
      p.dwBoardType = b.dwType;
      p.dwPort2 = b.dwPort2;
      p.dwPort1 = b.dwPort1;
      p.dwBus = b.dwBus;
      p.dwIrq = b.dwIrq;
      p.dwDeviceNumber = 1000 + index;
      p.dwImageVersion = 0x12345678;
      p.dwE1Signalling = b.dwSignalling;
      p.dwConfServerCount = b.dwConfServers;
      p.dwLineCount = static_cast<DWORD>(b.kinds.size());
      std::copy_n(b.kinds.begin(), std::min<size_t>(b.kinds.size(), QUILLMX_MAX_LINES), p.bLineKind);
      return answer(&p, sizeof(p));
    }
    case IOCTL_GET_LINE_STATUS: {
      int index = _IndexOfHandle(word(0));
      if (index < 0) return ERROR_INVALID_HANDLE;
      std::vector<TLineStatus>& status = m_Open[index].status;
      DWORD dwFirst = word(1), dwCount = word(2);
      if (dwFirst + dwCount > status.size()) return ERROR_INVALID_PARAMETER;
      DWORD dwReturn = dwCount * sizeof(TLineStatus);
      if (dwOutputSize < dwReturn) return ERROR_INSUFFICIENT_BUFFER;
      std::memcpy(pOutput, status.data() + dwFirst, dwReturn);
      // Cleared after the copy, so an event is reported once. The state word remains, and a
      // refused read loses nothing.
      for (DWORD i = dwFirst; i < dwFirst + dwCount; ++i) status[i].dwEvents = 0;
      if (pdwReturned) *pdwReturned = dwReturn;
      return 0;
    }
    case IOCTL_GET_TMS_LOAD: {
      int index = _IndexOfHandle(word(0));
      if (index < 0) return ERROR_INVALID_HANDLE;
      TTmsLoadInfo load = {};
      const std::vector<DWORD>& loads = m_Open[index].loads;
      load.dwTmsCount = static_cast<DWORD>(loads.size());
      std::copy(loads.begin(), loads.end(), load.dwTmsLoad);
      return answer(&load, sizeof(load));
    }
    case IOCTL_GET_LAST_ERROR:
      return answer(&dwDriverError, sizeof(dwDriverError));
    case IOCTL_GET_DEBUG_DATA:
      return answer(&debug, sizeof(debug));
    case IOCTL_GET_E1_STATUS: {
      int index = _IndexOfHandle(word(0));
      if (index < 0) return ERROR_INVALID_HANDLE;
      // A mezzanine that was never given a status gets a zeroed one here.
      TE1Status& status = m_E1Status[{static_cast<DWORD>(index), word(1)}];
      DWORD dwError = answer(&status, sizeof(status));
      status.dwFlags = 0;
      return dwError;
    }
    case IOCTL_E1_RESTART: {
      // This request carries the board handle in word 1 and the mezzanine in word 2, unlike the
      // others, which start with the handle.
      int index = _IndexOfHandle(word(1));
      if (index < 0) return ERROR_INVALID_HANDLE;
      std::pair<DWORD, DWORD> key{static_cast<DWORD>(index), word(2)};
      m_E1Status[key].dwFlags |= m_E1RestartAnswer[key];
      return 0;
    }
    case IOCTL_GET_E1_MONITOR_CONNECTION: {
      TE1MonitorConnection connection = {2, 17};
      return answer(&connection, sizeof(connection));
    }
    default:
      // Other codes succeed without output if word 0 names an open board. Tests check such
      // settings through the recorded requests.
      return _IndexOfHandle(word(0)) >= 0 ? 0 : ERROR_INVALID_HANDLE;
  }
}

// The name is compared before the injected open error, so a wrong name reports file not found even
// when dwOpenError is set.
DWORD FakeDevice::dwOpen(const char* pszName) {
  if (std::string(pszName) != "\\\\.\\QUILLMX") return ERROR_FILE_NOT_FOUND;
  if (m_Driver->dwOpenError) return m_Driver->dwOpenError;
  m_blOpen = TRUE;
  return 0;
}

DWORD FakeDevice::dwControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                            DWORD* pdwReturned) {
  return m_Driver->dwControl(dwCode, pInput, dwInputSize, pOutput, dwOutputSize, pdwReturned);
}

std::vector<FakeBoardSpec> DefaultBoards() {
  FakeBoardSpec mx;
  mx.dwType = BOARD_TYPE_QUILLMX;
  mx.dwPort2 = 0xD000;
  mx.dwPort1 = 0xD100;
  mx.kinds = {LINE_KIND_FXO, LINE_KIND_FXO, LINE_KIND_FXO, LINE_KIND_FXO,
              LINE_KIND_FXS, LINE_KIND_FXS, LINE_KIND_FXS, LINE_KIND_FXS};
  FakeBoardSpec nx;
  nx.dwType = BOARD_TYPE_QUILLNX;
  // Zero makes the open request match this board by dwPort1.
  nx.dwPort2 = 0;
  nx.dwPort1 = 0xE000;
  nx.kinds.assign(30, LINE_KIND_E1TS);
  nx.dwSignalling = E1_SIGNALLING_EDSS1;
  nx.e1 = {1, {E1_ATTIC_KIND_ONE_TRUNK, 0}, {1, 0}};
  return {mx, nx};
}
