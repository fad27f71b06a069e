// A dialog template, string table and menu used by the window library's tests,
// and a dialog class that records what its handlers saw.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gantrel.h>

enum : DWORD {
  IDD_TEST = 500,
  IDD_PAGE = 501,
  IDD_CHOOSER_PAGE = 502,
  IDD_TIGHT = 503,
  IDC_CHOSEN = 1100,
  IDC_CHECK = 1001,
  IDC_PUSHLIKE = 1002,
  IDC_RADIO0 = 1003,
  IDC_RADIO1 = 1004,
  IDC_RADIO2 = 1005,
  IDC_EDIT = 1010,
  IDC_LABEL = 1011,
  IDC_DISABLED = 1012,
  IDC_SLIDER = 1020,
  IDC_SLIDER_LABEL = 1021,
  IDC_COMBO = 1030,
  IDC_LIST = 1040,
  IDC_UPDOWN = 1050,
  IDC_BUDDY = 1051,
  IDS_COLUMN_LINE = 18,
  IDS_COLUMN_STATE = 19,
  IDS_QUESTION = 10,
  IDM_MAIN = 115,
  IDA_MAIN = 118,
  WM_TEST_CLICK_OK = WM_USER + 1,
};

void RegisterTestResources();

struct TestFields {
  DWORD dwCheck = 1;
  DWORD dwPushed = 0;
  DWORD dwMode = 0;
  DWORD dwLevel = 5;
};

struct ActivationSeen {
  WORD wKind;               // WA_ACTIVE, WA_CLICKACTIVE or WA_INACTIVE
  size_t nCommandsBefore;   // commands the dialog had seen by then
};

struct CommandSeen {
  DWORD dwId;
  DWORD dwCode;
  TestFields fields;  // as the handler saw them
  std::string text;   // of the edit
};

class TestDialog : public SWDialog {
 public:
  TestDialog(SWObject* pParent, DWORD dwFlags) : SWDialog(nullptr, pParent, IDD_TEST, dwFlags) {}

  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwId, HWND hControl, DWORD dwCode) override;
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  TestFields m_Fields;
  std::vector<CommandSeen> m_Commands;
  std::vector<DWORD> m_SliderMoves;  // dwLevel as the slider handler saw it
  std::vector<ActivationSeen> m_Activations;
  int m_iCloses = 0;
  bool m_blKeepOpen = false;
  DWORD m_dwEndResult = 0;
  std::unique_ptr<SWCheckBox> m_pCheck;
  std::unique_ptr<SWCheckBox> m_pPushed;
  std::unique_ptr<SWRadioButtonGroup> m_pMode;
  std::unique_ptr<SWTrackBar> m_pLevel;
};
