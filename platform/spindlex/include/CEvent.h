// CEvent and CEventPool: Win32 events and a wait for any of several.
#pragma once

#include <vector>

#include <windows.h>

class CEvent {
 public:
  CEvent() = default;
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  ~CEvent();

  DWORD dwCreate(BOOL blManualReset, BOOL blInitialState);  // 0 or a Win32 code
  void Set();
  void Reset();
  DWORD dwWait(DWORD dwMilliseconds);  // 0 signalled, 258 time-out, else a Win32 code
  HANDLE hGetHandle() const { return m_hEvent; }
  void Close();

 private:
  HANDLE m_hEvent = nullptr;
};

class CEventPool {
 public:
  // 0, or 87 for an event that does not exist or a pool already holding 64 events.
  DWORD dwAdd(CEvent* pEvent);
  // Waits for any event: the position of the signalled one (0 = first added);
  // 258 on time-out; any other value is a failure.
  DWORD dwWait(DWORD dwFlags, DWORD dwMilliseconds);
  void Clear() { m_Handles.clear(); }

 private:
  std::vector<HANDLE> m_Handles;
};
