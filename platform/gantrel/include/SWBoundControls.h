// Controls bound to one u32 field of the program. A user action writes the
// field first; the dialog's handler then sees the new value. The bound objects
// are children of their dialog: its dwReload shows their fields again.
#pragma once

#include <vector>

#include <SWObject.h>

// A check box or push-like check box: the field holds 0 or 1.
class SWCheckBox : public SWObject {
 public:
  SWCheckBox(SWObject* pParent, DWORD dwId, DWORD* pdwField);
  ~SWCheckBox() override;
  DWORD dwReload() override;  // shows the field
  void SetCheck(DWORD dwState);  // control and field
  DWORD dwGetCheck() const;

 private:
  DWORD* m_pdwField;
  int m_iBinder = 0;
};

// Radio buttons given in order: the field holds the position of the selected one.
class SWRadioButtonGroup : public SWObject {
 public:
  SWRadioButtonGroup(SWObject* pParent, DWORD* pdwField, DWORD dwFirstId, ...);  // ids..., 0
  ~SWRadioButtonGroup() override;
  DWORD dwReload() override;
  void Check(DWORD dwButtonId);  // ticks that button alone and sets the field
  void ClearAll();               // no button ticked; the field keeps its value
  DWORD dwGetPosition() const;   // of the ticked button, or 0xFFFFFFFF
  void Enable() override;
  void Disable() override;

 private:
  void _Show(DWORD dwPosition);
  DWORD* m_pdwField;
  std::vector<DWORD> m_Ids;
  std::vector<int> m_Binders;
};

// A slider with its label. With a field, the slider's position is the field's
// value (i32 fields are kept as their bit pattern).
class SWTrackBar : public SWObject {
 public:
  SWTrackBar(SWObject* pParent, DWORD dwId, int iMin, int iMax, DWORD* pdwField, DWORD dwLabelId);
  ~SWTrackBar() override;
  DWORD dwReload() override;
  void SetPos(int iPos);  // slider and field
  int iGetPos() const;
  WORD wSetText(const char* pszFormat, ...);  // the label's text; gives its length
  // 1 when the message is this slider's WM_HSCROLL or WM_VSCROLL.
  DWORD dwIsTouch(UINT uMsg, WPARAM wParam, LPARAM lParam) const;
  void Enable() override;
  void Disable() override;

 private:
  DWORD m_dwLabelId;
  DWORD* m_pdwField;
  int m_iBinder = 0;
};

// Controls switched together.
class SWControlGroup : public SWObject {
 public:
  SWControlGroup(SWObject* pParent, DWORD dwFirstId, ...);  // ids..., 0
  void Enable() override;
  void Disable() override;
  void SetEnable(BOOL blEnable);
  void Show(BOOL blShow);

 private:
  std::vector<DWORD> m_Ids;
};

// Up and down arrows that step a position and show it in their buddy edit.
class SWUpDown : public SWObject {
 public:
  SWUpDown(SWObject* pParent, DWORD dwId, DWORD dwBuddyId, int iMin, int iMax, int iPos);
  void SetRange(int iMin, int iMax);
  void SetPos(int iPos);  // also the buddy's text
  int iGetPos() const;

 private:
  DWORD m_dwBuddyId;
};
