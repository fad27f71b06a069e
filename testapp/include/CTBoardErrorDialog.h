// The board error dialog: why the devices did not start. It shows the Win32 code that
// stopped the start with the system's text for it, and the driver's debug record with
// the meaning of its load-trace code.
#pragma once

#include <string>

#include <gantrel.h>
#include <quill/interface_records.h>

class CTDriver;

// The texts of the two edits, each at most 2047 characters.
std::u16string BoardErrorCodeText(DWORD dwError);
std::u16string BoardErrorDebugText(const TDebugData& debug);

class CTBoardErrorDialog : public SWDialog {
 public:
  CTBoardErrorDialog(SWObject* pParent, CTDriver* pDriver);

  DWORD dwOnCreate() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

 private:
  CTDriver* m_pDriver;
};

// Registers dialog 240 (with the program's other resources).
void RegisterBoardErrorDialog();
