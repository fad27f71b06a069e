// The poll's guard on "GlobalError.log".
#pragma once

#include <windows.h>

class CTQuillMBoard;

// Keeps one repeated failure of a board's poll from growing "GlobalError.log" without
// bound: the first failure, and each one with another code, is written in full; the
// repeats are counted and written as one line when the failure changes or ends.
// Used by the poll only.
class CTErrorLogThrottle {
 public:
  void Failed(CTQuillMBoard* pBoard, DWORD dwError);
  void Ended(CTQuillMBoard* pBoard);

 private:
  void _WriteRepeats(CTQuillMBoard* pBoard, BOOL blEnded);

  BOOL m_blFailing = FALSE;
  DWORD m_dwError = 0;
  DWORD m_dwRepeats = 0;
};
