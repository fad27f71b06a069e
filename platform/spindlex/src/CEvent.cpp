// Events and waits for any of several events.
#include <CEvent.h>

// Wraps a Win32 event handle and waits on one event or on any of a pool. The pool stores bare
// handles without owning them, so an event must not be closed or created anew while a pool lists
// it.
CEvent::~CEvent() { Close(); }

DWORD CEvent::dwCreate(BOOL blManualReset, BOOL blInitialState) {
  Close();
  m_hEvent = CreateEventW(nullptr, blManualReset, blInitialState, nullptr);
  return m_hEvent ? 0 : GetLastError();
}

void CEvent::Set() {
  if (m_hEvent) SetEvent(m_hEvent);
}

void CEvent::Reset() {
  if (m_hEvent) ResetEvent(m_hEvent);
}

DWORD CEvent::dwWait(DWORD dwMilliseconds) {
  if (!m_hEvent) return ERROR_INVALID_HANDLE;
  DWORD result = WaitForSingleObject(m_hEvent, dwMilliseconds);
  if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) return result;
  DWORD error = GetLastError();
  // Never returns 0 here, since the caller would take that for a signalled event.
  return error ? error : ERROR_INVALID_HANDLE;
}

void CEvent::Close() {
  if (m_hEvent) CloseHandle(m_hEvent);
  m_hEvent = nullptr;
}

DWORD CEventPool::dwAdd(CEvent* pEvent) {
  if (!pEvent || !pEvent->hGetHandle() || m_Handles.size() >= MAXIMUM_WAIT_OBJECTS) return ERROR_INVALID_PARAMETER;
  m_Handles.push_back(pEvent->hGetHandle());
  return 0;
}

DWORD CEventPool::dwWait(DWORD, DWORD dwMilliseconds) {
  if (m_Handles.empty()) return WAIT_FAILED;
  DWORD result = WaitForMultipleObjects(static_cast<DWORD>(m_Handles.size()), m_Handles.data(), FALSE, dwMilliseconds);
  // If several events are signalled, the lowest position is reported, so events added earlier take
  // precedence.
  if (result < WAIT_OBJECT_0 + m_Handles.size()) return result - WAIT_OBJECT_0;
  return result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED;
}
