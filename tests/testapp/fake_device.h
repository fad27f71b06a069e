// A driver stand-in behind Korvet's device client: it answers the main
// device's requests for a list of boards, keeps their line status blocks and
// records every request. Tests inject line events and request failures.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <quill/direct_io_records.h>
#include <quill/e1_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include <CTDeviceClient.h>

struct FakeBoardSpec {
  DWORD dwType = BOARD_TYPE_QUILLMX;
  DWORD dwPort2 = 0;
  DWORD dwPort1 = 0;
  DWORD dwIrq = 11;
  DWORD dwBus = 1;
  std::vector<BYTE> kinds;  // TLineKind per line
  DWORD dwSignalling = 0;
  DWORD dwConfServers = 0;  // conference servers reported
  TE1HardwareInfo e1 = {};
};

struct FakeRequest {
  DWORD dwCode;
  std::vector<BYTE> input;
  DWORD Word(size_t i) const {
    DWORD w = 0;
    if (input.size() >= (i + 1) * 4) std::memcpy(&w, input.data() + i * 4, 4);
    return w;
  }
};

class FakeDriver {
 public:
  // Board specs by board index; handles are the driver's slots, 3 + index.
  std::vector<FakeBoardSpec> boards;
  DWORD dwOpenError = 0;         // of opening the main device
  DWORD dwReportedBoards = ~0u;  // board count reported, else the number of specs
  DWORD dwDriverError = 0;       // answer of IOCTL_GET_LAST_ERROR
  TDebugData debug = {};
  std::function<void(DWORD dwCode)> onRequest;  // runs on the caller's thread before each request is answered

  // A request of this code fails with the Win32 code (0 removes the fault).
  void Fail(DWORD dwCode, DWORD dwError);
  // Adds events to a line's status block (state replaces the state word).
  void Event(DWORD dwBoardIndex, DWORD dwLine, DWORD dwEvents, DWORD dwState,
             const std::function<void(TLineStatus&)>& edit = nullptr);
  void SetTmsLoad(DWORD dwBoardIndex, std::vector<DWORD> loads);
  // The E1 status a mezzanine answers; its flags clear with each read, as the driver's do.
  void SetE1Status(DWORD dwBoardIndex, DWORD dwAttic, const TE1Status& status);
  // Flags a restart request of that mezzanine adds to its status.
  void AnswerE1Restart(DWORD dwBoardIndex, DWORD dwAttic, DWORD dwFlags);

  std::vector<FakeRequest> Requests();
  std::vector<FakeRequest> Requests(DWORD dwCode);
  size_t Count(DWORD dwCode);
  void ClearRequests();
  BOOL blInterruptStarted();
  BOOL blIsOpen(DWORD dwBoardIndex);
  DWORD dwHandleOf(DWORD dwBoardIndex) const { return 3 + dwBoardIndex; }

  DWORD dwControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                  DWORD* pdwReturned);
  std::mutex lock;

 private:
  struct OpenBoard {
    std::vector<TLineStatus> status;
    std::vector<DWORD> loads;
  };
  DWORD _Answer(DWORD dwCode, const BYTE* pInput, DWORD dwInputSize, BYTE* pOutput, DWORD dwOutputSize,
                DWORD* pdwReturned);
  int _IndexOfHandle(DWORD dwHandle) const;
  std::map<DWORD, DWORD> m_Faults;
  std::map<DWORD, OpenBoard> m_Open;  // by board index
  std::map<std::pair<DWORD, DWORD>, TE1Status> m_E1Status;  // by board index and mezzanine
  std::map<std::pair<DWORD, DWORD>, DWORD> m_E1RestartAnswer;
  std::vector<FakeRequest> m_Requests;
  BOOL m_blInterrupt = FALSE;
};

class FakeDevice : public CTDeviceClient {
 public:
  explicit FakeDevice(std::shared_ptr<FakeDriver> driver) : m_Driver(std::move(driver)) {}
  DWORD dwOpen(const char* pszName) override;
  DWORD dwControl(DWORD dwCode, void* pInput, DWORD dwInputSize, void* pOutput, DWORD dwOutputSize,
                  DWORD* pdwReturned) override;
  void Close() override { m_blOpen = FALSE; }
  BOOL blIsOpen() const override { return m_blOpen; }

 private:
  std::shared_ptr<FakeDriver> m_Driver;
  BOOL m_blOpen = FALSE;
};

// The default machine as the fake sees it: a QuillMX with 4 FXO and 4 FXS
// lines, and a QuillNX with one E1 trunk of 30 time slots.
std::vector<FakeBoardSpec> DefaultBoards();
