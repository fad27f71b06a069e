// The main window's tool bar and status bar.
#pragma once

#include <memory>

#include <SWObject.h>

struct SWMenuActions;

class SWToolBar : public SWObject {
 public:
  // Buttons with their bitmap index; TBSTYLE_SEP rows are separators, TBSTYLE_CHECK buttons stay pressed.
  SWToolBar(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwBitmapId, const TBBUTTON* pButtons,
            int iButtons, DWORD dwStyle);
  ~SWToolBar() override;
  void SetToolTipsTable(const DWORD* pdwPairs);  // {command, string id} pairs ended by command 0
  virtual void CheckButton(DWORD dwId, BOOL blCheck);         // 18
  virtual void EnableButton(DWORD dwId, BOOL blEnable);       // 19
  virtual void EnableButtons(BOOL blEnable, ...);             // 20: ids..., 0
  BOOL blIsButtonChecked(DWORD dwId) const;
  BOOL blIsButtonEnabled(DWORD dwId) const;

 private:
  std::shared_ptr<SWMenuActions> m_pActions;
};

class SWStatusBar : public SWObject {
 public:
  SWStatusBar(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwStyle);
  ~SWStatusBar() override;
  void SetParts(const int* piRightEdges, int iParts);  // -1: to the right border
  void SetPartText(int iPart, const char* pszFormat, ...);  // UTF-8; any thread
  int iGetPartText(int iPart, WCHAR* pwszBuffer, int cch) const;

 private:
  struct Parts;
  std::shared_ptr<Parts> m_pParts;
};
