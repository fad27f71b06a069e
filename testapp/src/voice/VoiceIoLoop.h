// The wait loop of the play and record threads, and how they are stopped.
#pragma once

#include <windows.h>

#include <CEvent.h>
#include <CThread.h>
#include <CTVoiceLine.h>

// Whether the direction's request is still in flight.
inline BOOL blIoInFlight(CTVoiceLine* pLine, BOOL blWrite) {
  DWORD dwDone = 0;
  return (blWrite ? pLine->dwGetWriteResult(&dwDone) : pLine->dwGetReadResult(&dwDone)) == ERROR_IO_INCOMPLETE;
}

// Waits on the stop and I/O events until the transfer ends. A stop cancels the
// direction's I/O and ends the loop at the next event (the cancelled request's
// completion), or at once when no request is in flight (a stop before the first
// request: no completion would come); each completed request goes to step, which
// gives FALSE to end.
template <typename TStep>
void RunVoiceIo(CEvent& stopEvent, CEvent& ioEvent, CTVoiceLine* pLine, BOOL blWrite, TStep step) {
  CEventPool pool;
  pool.dwAdd(&stopEvent);
  pool.dwAdd(&ioEvent);
  BOOL blStopping = FALSE;
  for (;;) {
    DWORD dwSignalled = pool.dwWait(0, INFINITE);
    if (dwSignalled == 0) {
      pLine->blCancelIo(blWrite);
      stopEvent.Reset();
      if (!blIoInFlight(pLine, blWrite)) return;
      blStopping = TRUE;
      continue;
    }
    if (dwSignalled != 1 || blStopping || !step()) return;
  }
}

// Asks a running thread to stop and waits for it to say it finished; one that does not
// within the time is terminated and the message shown.
inline void StopVoiceThread(CThread& thread, CEvent& stopEvent, CEvent& finishedEvent, DWORD dwWaitMs,
                            const WCHAR* pwszMessage) {
  if (!thread.dwIsActive()) {
    thread.Close();
    return;
  }
  stopEvent.Set();
  if (finishedEvent.dwWait(dwWaitMs) != 0) {
    thread.Terminate(1);
    MessageBoxW(nullptr, pwszMessage, u"Programmer error", MB_OK | MB_ICONERROR);
  }
  thread.Close();
}
