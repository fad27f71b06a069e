// The E1 line settings page: line length, multiframe synchronisation, line
// code, clock source, voice without connection, trace messages and the
// time-slot mask, each applied to the running board at once and stored in the
// line's record when the board took it.
#pragma once

#include <CTTabE1Dialog.h>

class CTTabE1Sync : public CTTabE1Dialog {
 public:
  CTTabE1Sync(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine, TBoardCfg* pBoardCfg);
  ~CTTabE1Sync() override;
  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

  SWSetupListView* lpGetSetupList() const { return m_pSetupList; }

 private:
  // What the list shows: the record's values, shown again after a refused change.
  struct TShown {
    DWORD dwLineLength;
    DWORD dwSynchroType;
    DWORD dwLineCode;
    DWORD dwSynchroSource;
    DWORD dwVoiceWithoutConnection;
    DWORD adwTrace[4];
  };
  BOOL _blShowsClockSource() const;
  void _FillSetupList();
  void _ShowRecord();
  DWORD _dwSendProperties(const TE1LineCfg& line);
  void _OnLineRequest(DWORD dwControlId, DWORD dwState);

  SWSetupListView* m_pSetupList = nullptr;
  DWORD m_dwWorkingMask = 0;
  TShown m_Shown = {};
};
