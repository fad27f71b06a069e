// SWObject: the base of every window, dialog and control object. A window's
// controls are addressed by their ids; every call that changes a control may be
// made from any thread (off the GUI thread it is posted and never waits), reads
// are answered from the control's last state, and calls for a window that is
// already closed are dropped.
#pragma once

#include <vector>

#include <winuser.h>

class SWObject {
 public:
  SWObject();
  SWObject(const SWObject&) = delete;
  SWObject& operator=(const SWObject&) = delete;

  // Virtual slots, in order.
  virtual ~SWObject();                                          // 0
  virtual void Enable();                                        // 1
  virtual void Disable();                                       // 2
  virtual void EnableItem(DWORD dwId, DWORD dwEnable);          // 3
  virtual void EnableItem(DWORD dwId, BOOL blEnable);           // 4
  virtual void EnableItems(DWORD dwEnable, ...);                // 5: ids..., 0
  virtual void EnableItems(BOOL blEnable, ...);                 // 6: ids..., 0
  virtual DWORD dwClose();                                      // 7: dwOnClose, then destroy unless it keeps the window
  virtual DWORD dwOnCreate();                                   // 8: 0 = ready
  virtual DWORD dwOnClose();                                    // 9: 0 lets the window close, -1 keeps it
  virtual DWORD dwOnCommand(DWORD dwId, LPARAM lParam);         // 10
  virtual DWORD dwOnNotify(NMHDR* pHeader);                     // 11
  virtual DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam);  // 12
  virtual void _AttachChildObject(SWObject* pChild);            // 13
  virtual void _DetachChildObject(SWObject* pChild);            // 14
  virtual DWORD dwReload();                                     // 15: controls show their bound fields again
  virtual void _DestroyChildObject(SWObject* pChild);           // 16
  virtual void _DestroyAllChildObjects();                       // 17

  HWND hGetWnd() const { return m_hWnd; }
  HWND hGetParentWnd() const { return m_hParentWnd; }
  HINSTANCE hGetInstance() const { return m_hInstance; }
  BOOL blIsWindow() const;

  BOOL PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  BOOL PostMessageToParent(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT SendMessageToParent(UINT uMsg, WPARAM wParam, LPARAM lParam);

  void SetCaption(const char* pszFormat, ...);  // UTF-8
  void SetCaptionW(const WCHAR* pwszCaption);
  int iGetCaption(WCHAR* pwszBuffer, int cch) const;
  int iLoadString(UINT uId, WCHAR* pwszBuffer, int cch) const;
  void SetIcon(DWORD dwIconId);
  void Show(BOOL blShow);
  void SetFocus();
  void Move(int x, int y, int cx, int cy);
  void GetSize(int* pcx, int* pcy) const;

  // Controls of this window by id.
  HWND hGetItem(DWORD dwId) const;
  void SetItemText(DWORD dwId, const char* pszFormat, ...);  // UTF-8; an edit notifies EN_CHANGE
  void SetItemTextW(DWORD dwId, const WCHAR* pwszText);
  int iGetItemText(DWORD dwId, WCHAR* pwszBuffer, int cch) const;
  void CheckItem(DWORD dwId, DWORD dwState);  // no notification
  DWORD dwIsItemChecked(DWORD dwId) const;
  BOOL blIsItemEnabled(DWORD dwId) const;
  void ShowItem(DWORD dwId, BOOL blShow);
  void SetItemFocus(DWORD dwId);

 protected:
  // Set by the window-creating classes once the window exists.
  void _AttachWindow(HWND hWnd, BOOL blOwnsWindow);

  HWND m_hWnd = nullptr;
  HWND m_hParentWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;
  SWObject* m_pParent = nullptr;

 private:
  BOOL m_blOwnsWindow = FALSE;
  std::vector<SWObject*> m_Children;
};
