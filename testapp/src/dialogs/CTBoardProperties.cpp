// The board information page, and the names the board pages show.
#include <CTBoardProperties.h>

#include <BoardManagerIds.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <quill/enums.h>

#include <algorithm>

#include "BoardManagerTemplates.h"

namespace {

const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Информация о работающей плате", 10, 8, 300, 20},
    {SWC_LISTVIEW, IDC_BOARD_PROPERTIES, "", 10, 32, 500, 358},
};

// A child template, placed with the same left edge and width as the manager's tab control so that
// the page lines up with it.
const SWDialogTemplate kDialog{IDD_BOARD_PROPERTIES, "", KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X,     KORVET_BM_PAGE_Y};

const char* YesNo(DWORD dwValue) { return dwValue ? "Да" : "Нет"; }

}  // namespace

void RegisterBoardPropertiesDialog() { SWRegisterDialog(kDialog); }

// Names come from the string table by id; a type not listed gets string 176.
const char* BoardModelName(DWORD dwBoardType) {
  switch (dwBoardType) {
    case BOARD_TYPE_QUILLMX: return SWFindString(172);
    case BOARD_TYPE_QUILLNX: return SWFindString(174);
    case BOARD_TYPE_QUILLMW: return SWFindString(251);
    case BOARD_TYPE_QUILLMK: return SWFindString(250);
    case BOARD_TYPE_QUILLMR: return SWFindString(249);
    default: return SWFindString(176);
  }
}

// blCompact changes only the R1.5 name, dropping its space. An unknown value gives an empty string
// and never null, so the result can go straight to %s.
const char* E1SignallingName(DWORD dwSignalling, BOOL blCompact) {
  switch (dwSignalling) {
    case E1_SIGNALLING_R15: return blCompact ? "R1.5(2ВСК)" : "R1.5 (2ВСК)";
    case E1_SIGNALLING_R2: return "R2";
    case E1_SIGNALLING_EDSS1: return "EDSS1";
    case E1_SIGNALLING_QSIG: return "QSIG";
    case E1_SIGNALLING_V5: return "V5";
    case E1_SIGNALLING_SS7: return "OKS7";
    default: return "";
  }
}

// Modes beyond the five the boards know are shown without a name.
const char* ResourceModeName(DWORD dwMode) {
  static const char* const kNames[] = {"(I) PCM+G711", "(E) PCM+G711+Echo", "(C) PCM+G711+GSM0610",
                                       "(EC) PCM+G711+GSM0610+Echo",
                                       "(ECX) PCM+G711+GSM0610+G729+G723.1+Echo"};
  // The mode is unsigned, so this one test covers the whole range: 0 to 4 index the table and 5 or
  // more give an empty string.
  return dwMode < std::size(kNames) ? kNames[dwMode] : "";
}

const char* LineKindName(DWORD dwKind) {
  switch (dwKind) {
    case LINE_KIND_FXOM: return "FXOM";
    case LINE_KIND_FXO: return "FXO";
    case LINE_KIND_FXS: return "FXS";
    case LINE_KIND_E1TS: return "E1";
    case LINE_KIND_E1MON: return "E1M";
    case LINE_KIND_ISDNM: return "ISDNM";
    default: return "Unknown";
  }
}

// The board is looked up once and its pointer kept, so the page must be gone before the boards are
// deleted. CTBoardManager::_Stop clears the current page for that reason.
CTBoardProperties::CTBoardProperties(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, TBoardCfg* pBoardCfg)
    : SWDialog(pManager->hGetInstance(), pManager, IDD_BOARD_PROPERTIES, SWDLG_MODELESS),
      m_pDriver(pDriver),
      m_pBoard(pDriver->lpGetBoard(dwBoard)),
      m_dwBoard(dwBoard),
      m_pBoardCfg(pBoardCfg) {}

CTBoardProperties::~CTBoardProperties() { delete m_pList; }

// The list is made only for a running, used and present board. Otherwise its control is disabled
// and 0 is still returned, so the page stays open with an empty list. The fill methods rely on
// this check and use m_pBoard and m_pList freely.
DWORD CTBoardProperties::dwOnCreate() {
  if (!m_pDriver->blIsRunning() || !m_pBoardCfg->dwUsed || !m_pBoard) {
    EnableItem(IDC_BOARD_PROPERTIES, FALSE);
    return 0;
  }
  m_pList = new SWInfoListView(hGetInstance(), this, IDC_BOARD_PROPERTIES, 48, 49);
  _FillOpenRows();
  _FillE1Rows();
  _FillLineRows();
  m_pList->SizeColumnsToText();
  return 0;
}

// Shows what the driver and the board reported at opening. The board list entry may be null, in
// which case type, bus and interrupt are taken as 0.
void CTBoardProperties::_FillOpenRows() {
  const TBoardListEntry* pEntry = m_pDriver->lpGetBoardListEntry(m_dwBoard);
  TDirectPciBoardInfo info = {};
  // Copied only when the driver has a record; without one the zeroed copy remains and the rows
  // read 0000(0) or 00000000(0).
  if (const TDirectPciBoardInfo* pInfo = m_pDriver->lpGetDirectBoardInfo(m_dwBoard)) info = *pInfo;
  const TDriverVersion& version = m_pDriver->GetDriverVersion();
  const TBoardProperties& properties = m_pBoard->GetProperties();
  const TOpenBoardResult& open = m_pBoard->GetOpenResult();
  m_pList->AppendItem(52u, "%s", BoardModelName(pEntry ? pEntry->dwBoardType : 0));
  m_pList->AppendItem(98u, "%d.%d.%d.%d", version.dwMajor, version.dwMinor, version.dwBuild, version.dwRevision);
  m_pList->AppendItem(128u, "%04X(%d)", info.dwPort1Address, info.dwPort1Size);
  m_pList->AppendItem(130u, "%04X(%d)", info.dwPort2Address, info.dwPort2Size);
  m_pList->AppendItem(132u, "%08X(%d)", info.dwMem1Address, info.dwMem1Size);
  m_pList->AppendItem(134u, "%08X(%d)", info.dwMem2Address, info.dwMem2Size);
  m_pList->AppendItem(56u, "%d", pEntry ? pEntry->dwBus : 0);
  m_pList->AppendItem(54u, "%d", pEntry ? pEntry->dwIrq : 0);
  m_pList->AppendItem(156u, "%s", YesNo(properties.dwInterruptOwner));
  m_pList->AppendItem(245u, "%X", properties.dwHardwareVersion);
  // The same number twice, decimal and hexadecimal: 10 is shown as 10(0x000A).
  m_pList->AppendItem(57u, "%d(0x%04X)", open.dwDeviceNumber, open.dwDeviceNumber);
  DWORD dwVersion = open.dwImageVersion;
  // The version is packed into 32 bits: two 4-bit parts, then 8 bits, then 16. For example
  // 0x12345678 is shown as 1.2.34.5678, all in hexadecimal.
  m_pList->AppendItem(58u, "%01X.%01X.%02X.%04X", dwVersion >> 28, (dwVersion >> 24) & 0xF, (dwVersion >> 16) & 0xFF,
                      dwVersion & 0xFFFF);
  // An undefined mode is shown as -1 with a warning that not all channels can be served, in place
  // of the raw value.
  if (open.dwResourceMode == RESOURCE_MODE_UNDEFINED) {
    m_pList->AppendItem(60u, "(%d) %s", -1, "Ресурс неясен, все каналы обслужить невозможно");
  } else {
    m_pList->AppendItem(60u, "(%d) %s", open.dwResourceMode, ResourceModeName(open.dwResourceMode));
  }
  m_pList->AppendItem(61u, "%d", open.dwLineCount);
  m_pList->AppendItem(62u, "%d", open.dwVoiceResourceCount);
  m_pList->AppendItem(158u, "%s", YesNo(properties.dwH100Present));
  m_pList->AppendItem(160u, "%s", YesNo(properties.dwH100Master));
}

// A board without attics gets no E1 rows at all.
void CTBoardProperties::_FillE1Rows() {
  const TE1HardwareInfo& e1 = m_pBoard->GetE1HardwareInfo();
  if (e1.dwAtticCount == 0) return;
  const TOpenBoardResult& open = m_pBoard->GetOpenResult();
  m_pList->AppendItem(100u, "%d", e1.dwAtticCount);
  m_pList->AppendItem(101u, "%d", e1.dwE1LineCount[0]);
  // The second count is shown only when there is a second attic; the row for the first needs no
  // test after the check above.
  if (e1.dwAtticCount >= 2) m_pList->AppendItem(102u, "%d", e1.dwE1LineCount[1]);
  DWORD dwFifth = open.dwE1FirmwareVersion;
  // The low four bits come first and the rest second, followed by the separate revision: 0x21 with
  // revision 5 reads 1.2.5.
  m_pList->AppendItem(59u, "%d.%d.%d", dwFifth & 0xF, dwFifth >> 4, open.dwE1FirmwareRevision);
  m_pList->AppendItem(152u, "%s", E1SignallingName(m_pBoard->GetProperties().dwE1Signalling, TRUE));
  m_pList->AppendItem(154u, "%d", m_pBoard->GetProperties().dwE1ChannelCount);
}

void CTBoardProperties::_FillLineRows() {
  const TBoardProperties& properties = m_pBoard->GetProperties();
  m_pList->AppendItem(14u, "%d", properties.dwConfServerCount);
  m_pList->AppendItem(16u, "%d", properties.dwSummServerCount);
  const TOpenBoardResult& open = m_pBoard->GetOpenResult();
  const char* pszLine = SWFindString(63);
  // The reported count is capped at QUILLMX_MAX_LINES before it is used to index bLineKind.
  DWORD dwLines = std::min<DWORD>(open.dwLineCount, QUILLMX_MAX_LINES);
  for (DWORD i = 0; i < dwLines; ++i) {
    char szLabel[64];
    // Labels are numbered from 0. The name from the string table may be null and is then left out,
    // and a long one is cut to fit the buffer.
    std::snprintf(szLabel, sizeof szLabel, "%d %s", static_cast<int>(i), pszLine ? pszLine : "");
    m_pList->AppendItem(szLabel, "%d - %s", open.bLineKind[i], LineKindName(open.bLineKind[i]));
  }
}
