// SWDialog: a dialog built from its registered template. The template is the
// control table; the class holds the behaviour.
#pragma once

#include <SWObject.h>

#define SWDLG_MODAL 0xEC02u
#define SWDLG_MODELESS 0xEC03u

#define ERROR_RESOURCE_NAME_NOT_FOUND_SW 1814u

class SWDialog : public SWObject {
 public:
  SWDialog(HINSTANCE hInstance, SWObject* pParent, DWORD dwDialogId, DWORD dwFlags);

  // Builds and shows the dialog. Modeless: gives dwOnCreate's result at once.
  // Modal: returns once the dialog has closed, with the result of EndDialog (0 without it).
  // 1814 when the template is not registered.
  DWORD dwCreate();

  using SWObject::dwOnCommand;
  // Slot 18: a control's WM_COMMAND; 1 when handled.
  virtual DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode);
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  // Sets the modal result and destroys the window without asking dwOnClose.
  void EndDialog(DWORD dwResult);

  DWORD dwGetDialogId() const { return m_dwDialogId; }
  BOOL blIsModal() const { return m_dwFlags == SWDLG_MODAL; }

 private:
  DWORD m_dwDialogId;
  DWORD m_dwFlags;
  DWORD m_dwResult = 0;
};
