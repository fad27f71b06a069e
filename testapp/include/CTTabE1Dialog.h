// The base of the E1 line pages: the line's identity, its record in the board
// manager's copy of the board record, and a small status list (synchronisation
// and D-channel state) refreshed every 500 ms on its own thread. The board
// record copy is written to Korvet.cfg when the page closes.
#pragma once

#include <mutex>

#include <gantrel.h>

#include <quill/e1_records.h>

#include <KorvetCfg.h>

class CTDriver;
class CTQuillMBoard;

class CTE1SyncListView : public SWInfoListView {
 public:
  explicit CTE1SyncListView(SWObject* pPage);
  ~CTE1SyncListView() override;  // the thread stops before the control goes

  // 0 once the rows are shown and the refresh runs; 9 without a board, the status read's code, 1054.
  DWORD dwStart(CTQuillMBoard* pBoard, DWORD dwAttic, DWORD dwLine);
  // The flags of the reads since the last call: a restart's answer is kept until it is taken.
  DWORD dwTakeRestartFlags();

 private:
  static DWORD _RefreshProc(void* pContext);
  void _Show(const TE1Status& status, BOOL blAll);

  CTQuillMBoard* m_pBoard = nullptr;
  DWORD m_dwSignalling = 0;
  DWORD m_dwAttic = 0;
  DWORD m_dwLine = 0;
  mutable std::mutex m_Lock;  // m_Status and m_dwRestartFlags: the thread writes, the GUI thread reads
  TE1Status m_Status = {};
  DWORD m_dwRestartFlags = 0;
  SWThread m_Thread;
};

class CTTabE1Dialog : public SWDialog {
 public:
  CTTabE1Dialog(DWORD dwDialogId, SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine,
                TBoardCfg* pBoardCfg);
  ~CTTabE1Dialog() override;
  DWORD dwOnCreate() override;
  DWORD dwOnClose() override;

  CTE1SyncListView* lpGetStatusList() const { return m_pStatusList; }

 protected:
  // The devices run, the mezzanine exists, the board is used and the line is one of its mezzanine.
  BOOL _blLineUsable() const;
  // The board's recorded message under the caption, owned by the board manager; nothing without one.
  void iShowBoardError(const char16_t* pwszCaption, DWORD dwError);

  CTE1SyncListView* m_pStatusList = nullptr;
  CTDriver* m_pDriver;
  DWORD m_dwBoard;
  DWORD m_dwAttic;
  DWORD m_dwLine;
  CTQuillMBoard* m_pBoard;
  TBoardCfg* m_pBoardCfg;
  TE1HardwareInfo m_E1HardwareInfo = {};
  TE1LineCfg* m_pLineCfg;
};
