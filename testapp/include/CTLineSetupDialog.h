// The bases of the modeless setting dialogs: CTLineSetupDialog works on one
// global line, CTGroupSetupDialog on the rows selected in the lines list at the
// moment of each action. Both close on OK and Cancel and tell the main window
// with their close command when they are gone.
//
// A line dialog works on a copy of its line's TLineCfg (the board's copy is
// guarded by the board and read by the poll thread): each accepted change is
// stored field by field into the board's record, so that several dialogs of
// one line never undo each other's changes, and the board's record is written
// to Korvet.cfg when the dialog closes.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include <gantrel.h>

#include <KorvetCfg.h>

class CTDriver;
class CTListView;
class CTQuillMBoard;

#define KORVET_DIALOG_ICON 189u

// Builds a modeless dialog: the dialog, or null when it did not come up.
SWDialog* CreateModelessDialog(std::unique_ptr<SWDialog> pDialog);

class CTSetupDialog : public SWDialog {
 public:
  CTSetupDialog(SWObject* pParent, DWORD dwDialogId, CTDriver* pDriver);

  using SWDialog::dwOnCommand;
  // OK and Cancel close the dialog (1); other ids give 0.
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

 protected:
  // Bound controls live as long as the dialog.
  template <typename TControl, typename... TArgs>
  TControl* _Add(TArgs&&... args) {
    auto pControl = std::make_unique<TControl>(std::forward<TArgs>(args)...);
    TControl* pResult = pControl.get();
    m_Controls.push_back(std::move(pControl));
    return pResult;
  }
  // Shows message box kind 1 with the board's last message and the code; with
  // dwClose 1 the dialog then closes.
  int _iShowError(const char* pszCaption, CTQuillMBoard* pBoard, DWORD dwError, DWORD dwClose);

  CTDriver* m_pDriver;
  DWORD m_dwCloseCommand = 0;

 private:
  std::vector<std::unique_ptr<SWObject>> m_Controls;
};

class CTLineSetupDialog : public CTSetupDialog {
 public:
  CTLineSetupDialog(SWObject* pParent, DWORD dwDialogId, DWORD dwGlobalLine, CTDriver* pDriver);

  // Finds the line's board and record and titles the dialog "<caption> <line>";
  // 1 (window destroyed) when the line has no board.
  DWORD dwOnCreate() override;
  // Writes the line's record and posts the close command with the global line.
  DWORD dwOnClose() override;
  int iShowBoardError(const char* pszCaption, DWORD dwError, DWORD dwClose);
  DWORD dwGetLineKind() const;
  DWORD dwGetGlobalLine() const { return m_dwGlobalLine; }

 protected:
  // Copies the named fields of the working record into the board's record.
  template <typename... TFields>
  void _Store(TFields... fields) {
    TLineCfg* pRecord = _pBoardRecord();
    (_CopyField(pRecord->*fields, m_pCfg.get()->*fields), ...);
    _PutBoardRecord(pRecord);
  }
  // Writes the board's record of the line to Korvet.cfg.
  void _SaveRecord();
  template <typename T>
  static void _CopyField(T& dst, const T& src) {
    if constexpr (std::is_array_v<T>) {
      std::copy(std::begin(src), std::end(src), std::begin(dst));
    } else {
      dst = src;
    }
  }

  HWND m_hParent;
  std::unique_ptr<TLineCfg> m_pCfg;  // the working record
  CTQuillMBoard* m_pBoard = nullptr;
  DWORD m_dwGlobalLine;
  DWORD m_dwLine = 0;
  DWORD m_dwKind = 0;

 private:
  TLineCfg* _pBoardRecord();
  void _PutBoardRecord(const TLineCfg* pRecord);
  std::unique_ptr<TLineCfg> m_pScratch;
};

// A line of the lines list's selection.
struct TGroupLine {
  DWORD dwGlobalLine;
  CTQuillMBoard* pBoard;
  DWORD dwLine;
  DWORD dwKind;
};

#define KIND_BIT(kind) (1u << (kind))

class CTGroupSetupDialog : public CTSetupDialog {
 public:
  CTGroupSetupDialog(SWObject* pParent, DWORD dwDialogId, CTListView* pList, CTDriver* pDriver);

  // Posts the close command; the records were written by the actions.
  DWORD dwOnClose() override;
  virtual int iShowBoardError(const char* pszCaption, CTQuillMBoard* pBoard, DWORD dwError, DWORD dwClose);

 protected:
  // The selected rows, in row order, whose line has a board and is of a kind of the mask.
  std::vector<TGroupLine> _Selection(DWORD dwKinds) const;
  // The record of the first selected line of the kinds; FALSE when there is none.
  BOOL _blFirstRecord(DWORD dwKinds, TLineCfg* pCfg) const;
  // Sends to every selected line of the kinds; each line that accepts gets its
  // record updated and written. The first refusal shows its box and ends the walk.
  template <typename TSend, typename TUpdate>
  BOOL _blWalk(DWORD dwKinds, const char* pszCaption, TSend send, TUpdate update) {
    for (const TGroupLine& line : _Selection(dwKinds)) {
      DWORD dwError = send(line);
      if (dwError != 0) {
        iShowBoardError(pszCaption, line.pBoard, dwError, 0);
        return FALSE;
      }
      _UpdateRecord(line, update);
    }
    return TRUE;
  }
  template <typename TUpdate>
  void _UpdateRecord(const TGroupLine& line, TUpdate update) {
    TLineCfg* pRecord = _pReadRecord(line);
    update(*pRecord);
    _WriteRecord(line, pRecord);
  }

  CTListView* m_pList;

 private:
  TLineCfg* _pReadRecord(const TGroupLine& line);
  void _WriteRecord(const TGroupLine& line, const TLineCfg* pRecord);
  std::unique_ptr<TLineCfg> m_pScratch;
};

// Registers the templates of the line and group setting dialogs.
void RegisterLineDialogs();
