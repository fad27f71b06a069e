// SWComboBox and SWProgressBar: the drop-down list and the progress bar of a
// dialog template. A combo box with SWS_SORT keeps its entries sorted as text.
// The operator's choice reaches the dialog as WM_COMMAND with CBN_SELCHANGE;
// the program's changes notify nothing.
#pragma once

#include <SWObject.h>

#define CB_ERR_SW 0xFFFFFFFFu

class SWComboBox : public SWObject {
 public:
  SWComboBox(HINSTANCE hInstance, SWObject* pParent, DWORD dwId);
  DWORD dwReset();
  DWORD dwInsertSringToEnd(const char* pszFormat, ...);  // gives the entry's position
  DWORD dwSelect(DWORD dwPosition);                      // 0, or CB_ERR_SW
  DWORD dwSelectString(const char* pszFormat, ...);      // the entry equal to the text: its position, or CB_ERR_SW
  DWORD dwGetSelected() const;                           // position, or CB_ERR_SW
  DWORD dwGetCount() const;
  DWORD dwGetItemString(DWORD dwPosition, WCHAR* pwszText, int cch = 256) const;  // length, or CB_ERR_SW
};

class SWProgressBar : public SWObject {
 public:
  SWProgressBar(HINSTANCE hInstance, SWObject* pParent, DWORD dwId);
  void SetRange(int iMin, int iMax);
  void SetPos(int iPos);
  int iGetPos() const;
};
