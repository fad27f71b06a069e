// The board parameters page.
#include <CTTabBoard.h>

#include <BoardManagerIds.h>
#include <CTBoardProperties.h>
#include <CTConfig.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <quill/enums.h>

#include <string>

#include "BoardManagerTemplates.h"

namespace {

const SWControlTemplate kControls[] = {
    {SWC_STATIC, 0, "Информация о плате", 10, 8, 300, 20},
    {SWC_STATIC, 0, "Модель платы", 10, 32, 120, 20},
    {SWC_STATIC, IDC_BOARD_MODEL, "", 140, 32, 200, 20},
    {SWC_CHECKBOX, IDC_BOARD_USED, "Разрешить работу с платой", 10, 56, 300, 20},
    {SWC_STATIC, 0, "Информация PCI", 10, 80, 200, 20},
    {SWC_LISTVIEW, IDC_BOARD_PCI, "", 10, 100, 500, 100},
    {SWC_STATIC, 0, "Загрузчик", 10, 208, 130, 22},
    {SWC_EDIT, IDC_LOADER_FILE, "", 140, 208, 330, 22, SWS_READONLY},
    {SWC_BUTTON, IDC_LOADER_CHOOSE, "...", 476, 208, 34, 22},
    {SWC_STATIC, 0, "Настройки ISDNM", 10, 236, 130, 22},
    {SWC_EDIT, IDC_ISDNM_FILE, "", 140, 236, 330, 22, SWS_READONLY},
    {SWC_BUTTON, IDC_ISDNM_CHOOSE, "...", 476, 236, 34, 22},
    {SWC_LISTVIEW, IDC_BOARD_SETUP, "", 10, 266, 500, 126},
};

const SWDialogTemplate kDialog{IDD_TAB_BOARD,    "",       KORVET_BM_PAGE_CX, KORVET_BM_PAGE_CY, kControls, SWD_CHILD,
                               KORVET_BM_PAGE_X, KORVET_BM_PAGE_Y};

constexpr DWORD kPathChars = 256;

// "description\0pattern\0\0" of a string-table description.
std::u16string Filter(DWORD dwDescriptionId, const char16_t* pwszPattern) {
  WCHAR wszDescription[128] = {};
  LoadStringW(nullptr, dwDescriptionId, wszDescription, 128);
  std::u16string filter = wszDescription;
  filter.push_back(0);
  filter += pwszPattern;
  filter.push_back(0);
  filter.push_back(0);
  return filter;
}

}  // namespace

void RegisterTabBoardDialog() { SWRegisterDialog(kDialog); }

CTTabBoard::CTTabBoard(SWObject* pManager, CTDriver* pDriver, DWORD dwBoard, TDriverCfg* pDriverCfg,
                       TBoardCfg* pBoardCfg)
    : SWDialog(pManager->hGetInstance(), pManager, IDD_TAB_BOARD, SWDLG_MODELESS),
      m_pDriver(pDriver),
      m_dwBoard(dwBoard),
      m_pDriverCfg(pDriverCfg),
      m_pBoardCfg(pBoardCfg) {}

CTTabBoard::~CTTabBoard() {
  delete m_pSetupList;
  delete m_pPciList;
}

DWORD CTTabBoard::dwOnCreate() {
  CheckItem(IDC_BOARD_USED, m_pBoardCfg->dwUsed ? BST_CHECKED : BST_UNCHECKED);
  const TDirectPciBoardInfo* pInfo = m_pDriver->lpGetDirectBoardInfo(m_dwBoard);
  SetItemText(IDC_BOARD_MODEL, "%s", BoardModelName(pInfo ? pInfo->dwBoardType : 0));
  _FillPciList();
  SetItemTextW(IDC_LOADER_FILE, m_pBoardCfg->szLoaderFile);
  SetItemTextW(IDC_ISDNM_FILE, m_pBoardCfg->szIsdnmFile);
  _FillSetupList();
  _EnableLoadSettings(m_pBoardCfg->dwUsed != 0);
  return 0;
}

void CTTabBoard::_FillPciList() {
  m_pPciList = new SWInfoListView(hGetInstance(), this, IDC_BOARD_PCI, 48, 49);
  TDirectPciBoardInfo info = {};
  if (const TDirectPciBoardInfo* pInfo = m_pDriver->lpGetDirectBoardInfo(m_dwBoard)) info = *pInfo;
  m_pPciList->AppendItem(254u, "%04X (%d)", info.dwPort1Address, info.dwPort1Size);
  m_pPciList->AppendItem(255u, "%04X (%d)", info.dwPort2Address, info.dwPort2Size);
  m_pPciList->AppendItem(256u, "%04X (%d)", info.dwMem1Address, info.dwMem1Size);
  m_pPciList->AppendItem(257u, "%04X (%d)", info.dwMem2Address, info.dwMem2Size);
  m_pPciList->AppendItem(258u, "%d", info.dwIrq);
  m_pPciList->AppendItem(259u, "%d", info.dwBus);
  m_pPciList->SizeColumnsToText();
}

void CTTabBoard::_FillSetupList() {
  m_pSetupList = new SWSetupListView(hGetInstance(), this, IDC_BOARD_SETUP, 269);
  m_pSetupList->AppendGroupCaption(272u);
  m_pSetupList->AppendCheckBox(273u, IDC_NO_H100, &m_pBoardCfg->dwNoH100);
  m_pSetupList->AppendCheckBox(274u, IDC_H100_MASTER, nullptr);
  m_pSetupList->SetCheckBox(IDC_H100_MASTER, m_pBoardCfg->dwNoH100 == 0 && m_pDriverCfg->dwMasterBoard == m_dwBoard);
  m_pSetupList->AppendCheckBox(275u, 0, &m_pBoardCfg->dwH100Terminator);
  m_pSetupList->AppendCheckBox(276u, 0, &m_pBoardCfg->dwShowH100Lines);
  m_pSetupList->AppendGroupCaption(277u);
  m_pSetupList->AppendCheckBox(279u, 0, &m_pBoardCfg->dwNoResetAfterClose);
  m_pSetupList->AppendCheckBox(280u, 0, &m_pBoardCfg->dwIgnoreWeights);
  const TDirectPciBoardInfo* pInfo = m_pDriver->lpGetDirectBoardInfo(m_dwBoard);
  if (pInfo && pInfo->dwBoardType == BOARD_TYPE_QUILLNX) {
    m_pSetupList->AppendGroupCaption(281u);
    m_pSetupList->AppendRadioButton(282u, IDC_DSP_6713, 1, 0, &m_pBoardCfg->dwDspType);
    m_pSetupList->AppendRadioButton(283u, IDC_DSP_6412, 1, 1, &m_pBoardCfg->dwDspType);
  }
}

void CTTabBoard::_EnableLoadSettings(BOOL blEnable) {
  EnableItem(IDC_LOADER_CHOOSE, blEnable);
  EnableItem(IDC_BOARD_SETUP, blEnable);
}

void CTTabBoard::_UpdateManager() { PostMessageToParent(WM_COMMAND, ID_BM_UPDATE_BUTTONS, 0); }

BOOL CTTabBoard::_blChooseFile(WCHAR* pwszField, DWORD dwFilterId, const char16_t* pwszPattern, DWORD dwTitleId,
                               const char16_t* pwszExtension) {
  std::u16string filter = Filter(dwFilterId, pwszPattern);
  WCHAR wszTitle[128] = {};
  iLoadString(dwTitleId, wszTitle, 128);
  m_OpenFile = {};
  m_OpenFile.lStructSize = sizeof(m_OpenFile);
  m_OpenFile.hwndOwner = hGetWnd();
  m_OpenFile.hInstance = hGetInstance();
  m_OpenFile.lpstrFilter = filter.c_str();
  m_OpenFile.lpstrFile = pwszField;
  m_OpenFile.nMaxFile = kPathChars;
  m_OpenFile.lpstrTitle = wszTitle;
  m_OpenFile.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  m_OpenFile.lpstrDefExt = pwszExtension;
  BOOL blChosen = GetOpenFileNameW(&m_OpenFile);
  m_OpenFile.lpstrFilter = nullptr;
  m_OpenFile.lpstrTitle = nullptr;
  return blChosen;
}

DWORD CTTabBoard::dwOnCommand(HWND, DWORD dwControlId, HWND, DWORD dwCode) {
  switch (dwControlId) {
    case IDC_H100_MASTER:
      m_pDriverCfg->dwMasterBoard = dwCode ? m_dwBoard : 0;
      _UpdateManager();
      return 1;
    case IDC_NO_H100:
      if (dwCode && m_pDriverCfg->dwMasterBoard == m_dwBoard) {
        m_pDriverCfg->dwMasterBoard = 0;
        m_pSetupList->Uncheck(IDC_H100_MASTER);
      }
      _UpdateManager();
      return 1;
    case IDC_BOARD_USED:
      m_pBoardCfg->dwUsed = dwIsItemChecked(IDC_BOARD_USED) == BST_CHECKED;
      _EnableLoadSettings(m_pBoardCfg->dwUsed != 0);
      _UpdateManager();
      return 1;
    case IDC_LOADER_CHOOSE:
      if (_blChooseFile(m_pBoardCfg->szLoaderFile, 38, u"*.bin", 39, u"bin")) {
        SetItemTextW(IDC_LOADER_FILE, m_pBoardCfg->szLoaderFile);
      }
      return 1;
    case IDC_ISDNM_CHOOSE:
      if (_blChooseFile(m_pBoardCfg->szIsdnmFile, 248, u"*.imp", 247, u"imp")) {
        SetItemTextW(IDC_ISDNM_FILE, m_pBoardCfg->szIsdnmFile);
        _ApplyIsdnmFile();
      }
      return 1;
    default:
      return 0;
  }
}

// The board reads its ISDNM parameter file from its stored record: the new path is stored first.
// What the board makes of the file is not shown here.
void CTTabBoard::_ApplyIsdnmFile() {
  dwPutBoardConfigData(m_pBoardCfg, m_dwBoard);
  CTQuillMBoard* pBoard = m_pDriver->lpGetBoard(m_dwBoard);
  if (pBoard && pBoard->blIsOpen()) pBoard->dwSetISDNMParameters();
}

DWORD CTTabBoard::dwOnClose() {
  dwPutDriverConfigData(m_pDriverCfg);
  dwPutBoardConfigData(m_pBoardCfg, m_dwBoard);
  return 0;
}
