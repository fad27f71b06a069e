// The H.100 bus links of one line.
#include <CTH100ParamsDialog.h>

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Link and unlink are push-check buttons, so _Buttons can show the line's state as the pressed one
// of each pair. The one closing button carries IDCANCEL, which the base dwOnCommand turns into
// WM_CLOSE.
const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры Tx (источника)", 10, 4, 300, 110},
    {SWC_STATIC, 0, "Линия", 20, 24, 130, 18},
    {SWC_COMBOBOX, IDC_H100_TX_STREAM, "", 20, 42, 130, 24, SWS_SORT},
    {SWC_STATIC, 0, "Тайм-слот", 160, 24, 130, 18},
    {SWC_COMBOBOX, IDC_H100_TX_SLOT, "", 160, 42, 130, 24, SWS_SORT},
    {SWC_PUSHCHECK, IDC_H100_TX_LINK, "Связать", 20, 76, 130, 26},
    {SWC_PUSHCHECK, IDC_H100_TX_UNLINK, "Развязать", 160, 76, 130, 26},
    {SWC_GROUPBOX, 0, "Параметры Rx (приемника)", 10, 120, 300, 110},
    {SWC_STATIC, 0, "Линия", 20, 140, 130, 18},
    {SWC_COMBOBOX, IDC_H100_RX_STREAM, "", 20, 158, 130, 24, SWS_SORT},
    {SWC_STATIC, 0, "Тайм-слот", 160, 140, 130, 18},
    {SWC_COMBOBOX, IDC_H100_RX_SLOT, "", 160, 158, 130, 24, SWS_SORT},
    {SWC_PUSHCHECK, IDC_H100_RX_LINK, "Связать", 20, 192, 130, 26},
    {SWC_PUSHCHECK, IDC_H100_RX_UNLINK, "Развязать", 160, 192, 130, 26},
    {SWC_DEFBUTTON, IDCANCEL, "Закрыть", 210, 240, 100, 26},
};

// The combo box notification for a changed selection, 1 as in Win32.
#define CBN_SELCHANGE_SW 1u

// The control ids of one direction. _Buttons and _Link pick kTx or kRx by their blRx argument, so
// one body serves both halves of the dialog.
struct TDirectionIds {
  DWORD dwStreamList;
  DWORD dwSlotList;
  DWORD dwLink;
  DWORD dwUnlink;
};
constexpr TDirectionIds kTx = {IDC_H100_TX_STREAM, IDC_H100_TX_SLOT, IDC_H100_TX_LINK, IDC_H100_TX_UNLINK};
constexpr TDirectionIds kRx = {IDC_H100_RX_STREAM, IDC_H100_RX_SLOT, IDC_H100_RX_LINK, IDC_H100_RX_UNLINK};

// Fills a list with "0" ... "count - 1" but the entries left out, and selects
// the working value, or the first entry when there is none.
template <typename TLeaveOut>
void Fill(SWComboBox* pList, DWORD dwCount, DWORD dwWorking, TLeaveOut leaveOut) {
  pList->dwReset();
  for (DWORD i = 0; i < dwCount; ++i) {
    // The working value stays in the list even when leaveOut rejects it, because the line itself
    // may be the holder. With working slot 5 and slots 5 and 7 taken, 7 is missing but 5 is
    // offered.
    if (i == dwWorking || !leaveOut(i)) pList->dwInsertSringToEnd("%d", static_cast<int>(i));
  }
  // None has no entry to select, and a working value of dwCount or more was never inserted, so
  // both end on the first entry. Only the display changes: the caller's working value stays none
  // until the user chooses.
  if (dwWorking == KORVET_H100_NONE || pList->dwSelectString("%d", static_cast<int>(dwWorking)) == CB_ERR_SW) {
    pList->dwSelect(0);
  }
}

// The number the list's selected entry shows, or none.
DWORD dwChosen(const SWComboBox* pList) {
  return dwSelectedNumber(pList, KORVET_H100_NONE);
}

// Moves the selection back to a value without refilling the list, with the same fallback to the
// first entry as Fill.
void Select(SWComboBox* pList, DWORD dwValue) {
  if (dwValue == KORVET_H100_NONE || pList->dwSelectString("%d", static_cast<int>(dwValue)) == CB_ERR_SW) {
    pList->dwSelect(0);
  }
}

}  // namespace

const SWDialogTemplate g_H100ParamsTemplate{IDD_H100_PARAMS, "Параметры линии H.100", 320, 276, kControls};

CTH100ParamsDialog::CTH100ParamsDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_H100_PARAMS, dwGlobalLine, pDriver) {
  // The base dwOnClose posts this command to the parent with the global line number; a zero here
  // would post nothing.
  m_dwCloseCommand = 40075;
}

// Null means the dialog could not be created, for example because no board serves the line.
SWDialog* CTH100ParamsDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTH100ParamsDialog>(pParent, dwGlobalLine, pDriver));
}

DWORD CTH100ParamsDialog::dwOnCreate() {
  // The base must run first: it finds the board and fills m_pCfg. When it fails it has already
  // destroyed the window, so no control may be added.
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(IDI_H100_PARAMS);
  // The lists edit these four working values, while m_pCfg changes only after the board has
  // accepted a link or unlink. The two may therefore differ while the user is choosing.
  m_dwTxStream = m_pCfg->dwH100TxStream;
  m_dwTxSlot = m_pCfg->dwH100TxSlot;
  m_dwRxStream = m_pCfg->dwH100RxStream;
  m_dwRxSlot = m_pCfg->dwH100RxSlot;
  m_pTxStream = _Add<SWComboBox>(hGetInstance(), this, IDC_H100_TX_STREAM);
  m_pTxSlot = _Add<SWComboBox>(hGetInstance(), this, IDC_H100_TX_SLOT);
  m_pRxStream = _Add<SWComboBox>(hGetInstance(), this, IDC_H100_RX_STREAM);
  m_pRxSlot = _Add<SWComboBox>(hGetInstance(), this, IDC_H100_RX_SLOT);
  _FillTx();
  _FillRx();
  _Buttons(FALSE);
  _Buttons(TRUE);
  return 0;
}

void CTH100ParamsDialog::_FillTx() {
  CTH100SlotTable* pSlots = m_pDriver->lpGetH100SlotTable();
  Fill(m_pTxStream, KORVET_H100_STREAMS, m_dwTxStream, [](DWORD) { return false; });
  // Taken slots can be looked up only for a complete pair. With either half missing, every slot is
  // offered and _OnTxChoice tests the pair once it is formed.
  BOOL blChosen = m_dwTxStream != KORVET_H100_NONE && m_dwTxSlot != KORVET_H100_NONE;
  Fill(m_pTxSlot, KORVET_H100_SLOTS, m_dwTxSlot,
       [&](DWORD dwSlot) { return blChosen && pSlots->dwIsTaken(m_dwTxStream, dwSlot) != 0; });
}

// Nothing is left out here, so this dialog lets a line listen to a pair that other lines use as
// well.
void CTH100ParamsDialog::_FillRx() {
  Fill(m_pRxStream, KORVET_H100_STREAMS, m_dwRxStream, [](DWORD) { return false; });
  Fill(m_pRxSlot, KORVET_H100_SLOTS, m_dwRxSlot, [](DWORD) { return false; });
}

void CTH100ParamsDialog::_Buttons(BOOL blRx) {
  const TDirectionIds& ids = blRx ? kRx : kTx;
  // The record says whether the line is linked; the working values say whether a link can be
  // tried. With an empty record, stream 2 and no slot, "link" is disabled, "unlink" looks pressed
  // and the lists stay open.
  DWORD dwRecordStream = blRx ? m_pCfg->dwH100RxStream : m_pCfg->dwH100TxStream;
  DWORD dwRecordSlot = blRx ? m_pCfg->dwH100RxSlot : m_pCfg->dwH100TxSlot;
  BOOL blLinked = dwRecordStream != KORVET_H100_NONE && dwRecordSlot != KORVET_H100_NONE;
  BOOL blChosen = _dwStream(blRx) != KORVET_H100_NONE && _dwSlot(blRx) != KORVET_H100_NONE;
  CheckItem(ids.dwLink, blLinked);
  EnableItem(ids.dwLink, !blLinked && blChosen);
  CheckItem(ids.dwUnlink, !blLinked);
  EnableItem(ids.dwUnlink, blLinked);
  // The lists are locked while linked, so the pair shown remains the pair in use until it is
  // unlinked.
  EnableItems(!blLinked, ids.dwStreamList, ids.dwSlotList, 0);
}

// A stream or slot already held by another line is refused: the list shows the
// working value again. Until both halves are chosen no pair can be held.
void CTH100ParamsDialog::_OnTxChoice(BOOL blSlot) {
  SWComboBox* pList = blSlot ? m_pTxSlot : m_pTxStream;
  // A reference, so the single assignment below updates whichever half was changed.
  DWORD& dwWorking = blSlot ? m_dwTxSlot : m_dwTxStream;
  DWORD dwChoice = dwChosen(pList);
  if (dwChoice == dwWorking) return;
  // The new choice is paired with the other half's working value, because the table holds whole
  // pairs and not single streams or slots.
  DWORD dwStream = blSlot ? m_dwTxStream : dwChoice;
  DWORD dwSlot = blSlot ? dwChoice : m_dwTxSlot;
  if (m_pDriver->lpGetH100SlotTable()->dwIsTaken(dwStream, dwSlot) == 1) {
    Select(pList, dwWorking);
  } else {
    dwWorking = dwChoice;
  }
  _Buttons(FALSE);
}

void CTH100ParamsDialog::_Link(BOOL blRx, BOOL blLink) {
  const TDirectionIds& ids = blRx ? kRx : kTx;
  // A click that leaves the button unchecked sends nothing to the board.
  if (!dwIsItemChecked(blLink ? ids.dwLink : ids.dwUnlink)) return;
  DWORD dwStream = _dwStream(blRx);
  DWORD dwSlot = _dwSlot(blRx);
  DWORD dwError = blRx ? m_pBoard->dwSetH100RxLineProperties(m_dwLine, blLink, dwStream, dwSlot)
                       : m_pBoard->dwSetH100TxLineProperties(m_dwLine, blLink, dwStream, dwSlot);
  // On an error neither the record nor the working values change, and the _Buttons call below puts
  // the checks back to the record's state.
  if (dwError != 0) {
    iShowBoardError(blRx ? "CTQuillMBoard::dwSetH100RxLineProperties" : "CTQuillMBoard::dwSetH100TxLineProperties",
                    dwError, 0);
  } else {
    // Unlinking clears the working values and the locals together, so the record below receives
    // none for both halves.
    if (!blLink) dwStream = dwSlot = _dwStream(blRx) = _dwSlot(blRx) = KORVET_H100_NONE;
    if (blRx) {
      m_pCfg->dwH100RxStream = dwStream;
      m_pCfg->dwH100RxSlot = dwSlot;
      _Store(&TLineCfg::dwH100RxStream, &TLineCfg::dwH100RxSlot);
    } else {
      m_pCfg->dwH100TxStream = dwStream;
      m_pCfg->dwH100TxSlot = dwSlot;
      _Store(&TLineCfg::dwH100TxStream, &TLineCfg::dwH100TxSlot);
    }
  }
  _Buttons(blRx);
  // After an unlink the working pair is none, so the refill offers every slot again.
  if (!blLink && dwError == 0) blRx ? _FillRx() : _FillTx();
}

DWORD CTH100ParamsDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  // The base takes the closing buttons; anything it handled must not be looked at again.
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  switch (dwControlId) {
    case IDC_H100_TX_STREAM:
    case IDC_H100_TX_SLOT:
      if (dwCode == CBN_SELCHANGE_SW) _OnTxChoice(dwControlId == IDC_H100_TX_SLOT);
      return 1;
    case IDC_H100_RX_STREAM:
    case IDC_H100_RX_SLOT:
      if (dwCode == CBN_SELCHANGE_SW) {
        // Unlike the Tx side, the choice is taken over without asking the slot table.
        if (dwControlId == IDC_H100_RX_STREAM) {
          m_dwRxStream = dwChosen(m_pRxStream);
        } else {
          m_dwRxSlot = dwChosen(m_pRxSlot);
        }
        _Buttons(TRUE);
      }
      return 1;
    case IDC_H100_TX_LINK:
    case IDC_H100_TX_UNLINK:
      _Link(FALSE, dwControlId == IDC_H100_TX_LINK);
      return 1;
    case IDC_H100_RX_LINK:
    case IDC_H100_RX_UNLINK:
      _Link(TRUE, dwControlId == IDC_H100_RX_LINK);
      return 1;
    default:
      return 0;
  }
}
