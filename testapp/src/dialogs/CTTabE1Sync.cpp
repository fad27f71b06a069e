// The E1 line settings page.
#include <CTTabE1Sync.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>
#include <CTE1Records.h>
#include <CTQuillMBoard.h>

#include <cstdio>

#include "BoardManagerTemplates.h"

namespace {

// Shows the settings of one E1 line and passes each change to the board. dwOnCreate builds the
// list, dwOnCommand picks out its radio and check box notices, and _OnLineRequest tries the change
// on a copy of the line's record, which replaces the record only if the board returns 0.
// _ShowRecord then redraws everything from the records, so m_Shown and m_dwWorkingMask are only
// copies for display. The clock source is kept in the board's record, not the line's.
const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Настройки синхронизации линии E1", 10, 8, 400, 20},
    {SWC_STATIC, 0, "Состояние синхронизации", 10, 32, 300, 20},
    {SWC_LISTVIEW, IDC_E1_STATUS, "", 10, 52, 500, 64},
    {SWC_LISTVIEW, IDC_E1_SYNC_SETUP, "", 10, 124, 500, 268},
};

const SWDialogTemplate kDialog{IDD_TAB_E1_SYNC,  "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

constexpr DWORD kTimeSlots = 30;
constexpr DWORD kTraceFlags = 4;
constexpr DWORD kTraceBits = (1u << kTraceFlags) - 1;

}  // namespace

void RegisterTabE1SyncDialog() { SWRegisterDialog(kDialog); }

CTTabE1Sync::CTTabE1Sync(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, DWORD dwAttic, DWORD dwLine,
                         TBoardCfg* pBoardCfg)
    : CTTabE1Dialog(IDD_TAB_E1_SYNC, pManager, pDriver, dwBoard, dwAttic, dwLine, pBoardCfg) {}

// dwOnClose sets the pointer to null after its own delete, so a closed page does not free the list
// twice.
CTTabE1Sync::~CTTabE1Sync() { delete m_pSetupList; }

DWORD CTTabE1Sync::dwOnCreate() {
  CTTabE1Dialog::dwOnCreate();
  // An unusable line gets no setup list, which is why dwOnCommand and _ShowRecord test the pointer
  // before using it.
  if (!_blLineUsable()) {
    EnableItem(IDC_E1_SYNC_SETUP, FALSE);
    return 0;
  }
  m_dwWorkingMask = m_pLineCfg->dwTimeSlotMask;
  _FillSetupList();
  return 0;
}

DWORD CTTabE1Sync::dwOnClose() {
  CTTabE1Dialog::dwOnClose();
  delete m_pSetupList;
  m_pSetupList = nullptr;
  return 0;
}

// Only a board off the H.100 bus or its master sets its clock, from the board or from one of its lines.
BOOL CTTabE1Sync::_blShowsClockSource() const {
  const TBoardProperties& properties = m_pBoard->GetProperties();
  if (properties.dwH100Present && !properties.dwH100Master) return FALSE;
  return m_pBoardCfg->dwSynchroSource == 0 ||
         (m_pBoardCfg->dwSynchroAttic == m_dwAttic && m_pBoardCfg->dwSynchroLine == m_dwLine);
}

void CTTabE1Sync::_FillSetupList() {
  BOOL blClock = _blShowsClockSource();
  // The list has clock buttons for the values 0 and 1 only, so a larger stored value becomes 1.
  // This changes the board's record but sends nothing to the board.
  if (blClock && m_pBoardCfg->dwSynchroSource > 1) m_pBoardCfg->dwSynchroSource = 1;
  m_pSetupList = new SWSetupListView(hGetInstance(), this, IDC_E1_SYNC_SETUP, 286);
  SWSetupListView& list = *m_pSetupList;
  list.AppendGroupCaption(304u);
  // The values 0, 1 and 2 must agree with _OnLineRequest, which gets the length as the control id
  // minus IDC_LENGTH_UNKNOWN. The three ids therefore have to stay consecutive and in this order.
  list.AppendRadioButton(305u, IDC_LENGTH_UNKNOWN, 1, 0, &m_Shown.dwLineLength);
  list.AppendRadioButton(306u, IDC_LENGTH_LONG, 1, 1, &m_Shown.dwLineLength);
  list.AppendRadioButton(307u, IDC_LENGTH_SHORT, 1, 2, &m_Shown.dwLineLength);
  list.AppendGroupCaption(287u);
  list.AppendRadioButton(290u, IDC_CRC4, 2, 1, &m_Shown.dwSynchroType);
  list.AppendRadioButton(291u, IDC_NOCRC4, 2, 0, &m_Shown.dwSynchroType);
  list.AppendGroupCaption(288u);
  list.AppendRadioButton(292u, IDC_HDB3, 3, 0, &m_Shown.dwLineCode);
  list.AppendRadioButton(293u, IDC_AMI, 3, 1, &m_Shown.dwLineCode);
  if (blClock) {
    list.AppendGroupCaption(289u);
    list.AppendRadioButton(294u, IDC_CLOCK_BOARD, 4, 0, &m_Shown.dwSynchroSource);
    list.AppendRadioButton(295u, IDC_CLOCK_LINE, 4, 1, &m_Shown.dwSynchroSource);
  }
  list.AppendGroupCaption(302u);
  list.AppendCheckBox(303u, IDC_VOICE_WITHOUT_CONNECTION, &m_Shown.dwVoiceWithoutConnection);
  list.AppendGroupCaption(309u);
  // Each trace flag has its own DWORD in m_Shown because a check box is tied to a whole field, not
  // to one bit of dwTraceMask.
  for (DWORD i = 0; i < kTraceFlags; ++i) list.AppendCheckBox(310u + i, IDC_FIRST_TRACE + i, &m_Shown.adwTrace[i]);
  list.AppendGroupCaption(308u);
  for (DWORD i = 0; i < kTimeSlots; ++i) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "%u channel", i);
    // Slot boxes are tied to no field. _ShowRecord sets them one by one from the mask, so they
    // have to be in the list before it is called below.
    list.AppendCheckBox(szText, IDC_FIRST_TIME_SLOT + i, nullptr);
  }
  _ShowRecord();
}

// The list shows the record; a change the board refused is shown undone.
void CTTabE1Sync::_ShowRecord() {
  const TE1LineCfg& line = *m_pLineCfg;
  m_Shown.dwLineLength = line.dwLineLength;
  m_Shown.dwSynchroType = line.dwSynchroType;
  m_Shown.dwLineCode = line.dwLineCode;
  m_Shown.dwSynchroSource = m_pBoardCfg->dwSynchroSource;
  m_Shown.dwVoiceWithoutConnection = line.dwVoiceWithoutConnection;
  // Spreads the mask over the fields, lowest bit first: a mask of 5 gives 1, 0, 1, 0.
  for (DWORD i = 0; i < kTraceFlags; ++i) m_Shown.adwTrace[i] = (line.dwTraceMask >> i) & 1;
  m_dwWorkingMask = line.dwTimeSlotMask;
  if (!m_pSetupList) return;
  // The reload covers the items tied to m_Shown; the slot boxes have no field there and are set
  // after it.
  m_pSetupList->dwReload();
  for (DWORD i = 0; i < kTimeSlots; ++i) m_pSetupList->SetCheckBox(IDC_FIRST_TIME_SLOT + i, (m_dwWorkingMask >> i) & 1);
}

DWORD CTTabE1Sync::_dwSendProperties(const TE1LineCfg& line) {
  TE1Properties properties = E1PropertiesOf(m_dwAttic, m_dwLine, line);
  DWORD dwError = m_pBoard->dwSetE1Properties(&properties);
  if (dwError != 0) iShowBoardError(u"dwSetE1Properties", dwError);
  return dwError;
}

void CTTabE1Sync::_OnLineRequest(DWORD dwControlId, DWORD dwState) {
  TE1LineCfg line = *m_pLineCfg;
  DWORD dwError = 0;
  switch (dwControlId) {
    case IDC_NOCRC4:
    case IDC_CRC4:
      line.dwSynchroType = dwControlId == IDC_CRC4;
      if ((dwError = m_pBoard->dwSetE1SynchroType(m_dwAttic, m_dwLine, line.dwSynchroType)) != 0) {
        iShowBoardError(u"dwSetE1SynchroType", dwError);
      }
      break;
    case IDC_HDB3:
    case IDC_AMI:
      line.dwLineCode = dwControlId == IDC_AMI;
      if ((dwError = m_pBoard->dwSetE1SLinearCode(m_dwAttic, m_dwLine, line.dwLineCode)) != 0) {
        iShowBoardError(u"dwSetE1SLinearCode", dwError);
      }
      break;
    case IDC_CLOCK_BOARD:
    case IDC_CLOCK_LINE: {
      DWORD dwSource = dwControlId == IDC_CLOCK_LINE;
      if ((dwError = m_pBoard->dwSetE1VoiceSynchro(m_dwAttic, m_dwLine, dwSource)) != 0) {
        iShowBoardError(u"dwSetE1VoiceSynchro", dwError);
        break;
      }
      m_pBoardCfg->dwSynchroSource = dwSource;
      m_pBoardCfg->dwSynchroAttic = m_dwAttic;
      m_pBoardCfg->dwSynchroLine = m_dwLine;
      break;
    }
    case IDC_LENGTH_UNKNOWN:
    case IDC_LENGTH_LONG:
    case IDC_LENGTH_SHORT:
      line.dwLineLength = dwControlId - IDC_LENGTH_UNKNOWN;
      dwError = _dwSendProperties(line);
      break;
    case IDC_VOICE_WITHOUT_CONNECTION:
      line.dwVoiceWithoutConnection = dwState != 0;
      dwError = _dwSendProperties(line);
      break;
    default:
      if (dwControlId >= IDC_FIRST_TIME_SLOT && dwControlId <= IDC_LAST_TIME_SLOT) {
        DWORD dwBit = 1u << (dwControlId - IDC_FIRST_TIME_SLOT);
        line.dwTimeSlotMask = dwState ? m_dwWorkingMask | dwBit : m_dwWorkingMask & ~dwBit;
      } else {
        // The mask is made of the four trace flags alone.
        DWORD dwBit = 1u << (dwControlId - IDC_FIRST_TRACE);
        line.dwTraceMask = (dwState ? line.dwTraceMask | dwBit : line.dwTraceMask & ~dwBit) & kTraceBits;
      }
      dwError = _dwSendProperties(line);
      break;
  }
  if (dwError == 0) *m_pLineCfg = line;
  _ShowRecord();
}

DWORD CTTabE1Sync::dwOnCommand(HWND, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (!m_pSetupList || hControl != m_pSetupList->hGetWnd()) return 0;
  BOOL blRadio = dwControlId == IDC_NOCRC4 || dwControlId == IDC_CRC4 || dwControlId == IDC_HDB3 ||
                 dwControlId == IDC_AMI || dwControlId == IDC_CLOCK_BOARD || dwControlId == IDC_CLOCK_LINE ||
                 (dwControlId >= IDC_LENGTH_UNKNOWN && dwControlId <= IDC_LENGTH_SHORT);
  BOOL blCheck = dwControlId == IDC_VOICE_WITHOUT_CONNECTION ||
                 (dwControlId >= IDC_FIRST_TIME_SLOT && dwControlId <= IDC_LAST_TIME_SLOT) ||
                 (dwControlId >= IDC_FIRST_TRACE && dwControlId <= IDC_LAST_TRACE);
  // A radio button acts only on code 1, while a check box passes on both states, its code becoming
  // dwState in _OnLineRequest.
  if ((blRadio && dwCode == 1) || blCheck) _OnLineRequest(dwControlId, dwCode);
  return 1;
}
