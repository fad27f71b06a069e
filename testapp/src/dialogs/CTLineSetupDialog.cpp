// The bases of the line and group setting dialogs.
#include <CTLineSetupDialog.h>

#include <CTConfig.h>
#include <CTDriver.h>
#include <CTListView.h>
#include <CTMessages.h>
#include <CTQuillMBoard.h>
#include <CTText.h>

#include <string>

SWDialog* CreateModelessDialog(std::unique_ptr<SWDialog> pDialog) {
  // A dialog may destroy its own window during creation, as CTLineSetupDialog does without a
  // board, so the window is tested too. On failure the unique_ptr deletes the object here; on
  // success release() gives up ownership and nothing in this function frees it.
  if (pDialog->dwCreate() != 0 || !pDialog->blIsWindow()) return nullptr;
  return pDialog.release();
}

CTSetupDialog::CTSetupDialog(SWObject* pParent, DWORD dwDialogId, CTDriver* pDriver)
    : SWDialog(pParent ? pParent->hGetInstance() : nullptr, pParent, dwDialogId, SWDLG_MODELESS), m_pDriver(pDriver) {}

// Both closing buttons post WM_CLOSE instead of closing at once, so the current handler finishes
// first. A 0 leaves the command to the derived class.
DWORD CTSetupDialog::dwOnCommand(HWND, DWORD dwControlId, HWND, DWORD) {
  if (dwControlId != IDOK && dwControlId != IDCANCEL) return 0;
  PostMessage(WM_CLOSE, 0, 0);
  return 1;
}

int CTSetupDialog::_iShowError(const char* pszCaption, CTQuillMBoard* pBoard, DWORD dwError, DWORD dwClose) {
  // Without a board there is no message id to ask for, and 0 is passed on.
  DWORD dwMessageId = pBoard ? pBoard->dwGetLastMessageId() : 0;
  int iResult = iShowMessage(hGetWnd(), hGetInstance(), Utf16(pszCaption).c_str(), MSG_ERROR, dwMessageId, dwError);
  if (dwClose == 1) PostMessage(WM_CLOSE, 0, 0);
  return iResult;
}

CTLineSetupDialog::CTLineSetupDialog(SWObject* pParent, DWORD dwDialogId, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTSetupDialog(pParent, dwDialogId, pDriver),
      m_hParent(pParent ? pParent->hGetWnd() : nullptr),
      m_pCfg(std::make_unique<TLineCfg>()),
      m_dwGlobalLine(dwGlobalLine),
      m_pScratch(std::make_unique<TLineCfg>()) {}

DWORD CTLineSetupDialog::dwOnCreate() {
  // A missing driver is treated like a line no board serves: the window goes away, and the 1 tells
  // derived classes to stop.
  m_pBoard = m_pDriver ? m_pDriver->lpGetBoardByLine(m_dwGlobalLine, &m_dwLine) : nullptr;
  if (!m_pBoard) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  m_pBoard->GetLineConfig(m_dwLine, m_pCfg.get());
  m_dwKind = m_pBoard->dwGetLineKind(m_dwLine);
  WCHAR wszCaption[128] = {};
  iGetCaption(wszCaption, 128);
  std::u16string caption = wszCaption;
  caption += u' ';
  for (char c : std::to_string(m_dwGlobalLine)) caption += static_cast<char16_t>(c);
  // The limit of 127 characters leaves room for the closing zero in a 128-character buffer.
  caption.resize(std::min<size_t>(caption.size(), 127));
  SetCaptionW(caption.c_str());
  return 0;
}

// Reads the board afresh into a scratch record, apart from m_pCfg. The next call overwrites it, so
// the pointer should not be kept.
TLineCfg* CTLineSetupDialog::_pBoardRecord() {
  m_pBoard->GetLineConfig(m_dwLine, m_pScratch.get());
  return m_pScratch.get();
}

void CTLineSetupDialog::_PutBoardRecord(const TLineCfg* pRecord) { m_pBoard->SetLineConfig(m_dwLine, pRecord); }

void CTLineSetupDialog::_SaveRecord() {
  if (!m_pBoard) return;
  // What the board holds is saved, not m_pCfg, so choices never sent to the board do not reach the
  // stored configuration.
  dwPutLineConfigData(_pBoardRecord(), m_dwGlobalLine);
}

DWORD CTLineSetupDialog::dwOnClose() {
  // Saving comes first, so the stored record is current when the parent gets its message.
  _SaveRecord();
  if (m_dwCloseCommand != 0) PostMessageToParent(WM_COMMAND, m_dwCloseCommand, static_cast<LPARAM>(m_dwGlobalLine));
  return 0;
}

int CTLineSetupDialog::iShowBoardError(const char* pszCaption, DWORD dwError, DWORD dwClose) {
  return _iShowError(pszCaption, m_pBoard, dwError, dwClose);
}

DWORD CTLineSetupDialog::dwGetLineKind() const {
  return m_pBoard ? m_pBoard->dwGetLineKind(m_dwLine) : KORVET_NONE;
}

CTGroupSetupDialog::CTGroupSetupDialog(SWObject* pParent, DWORD dwDialogId, CTListView* pList, CTDriver* pDriver)
    : CTSetupDialog(pParent, dwDialogId, pDriver), m_pList(pList), m_pScratch(std::make_unique<TLineCfg>()) {}

DWORD CTGroupSetupDialog::dwOnClose() {
  // The line number is 0 here because a group has no single line. Nothing is saved on closing, as
  // _WriteRecord stores each record at once.
  if (m_dwCloseCommand != 0) PostMessageToParent(WM_COMMAND, m_dwCloseCommand, 0);
  return 0;
}

int CTGroupSetupDialog::iShowBoardError(const char* pszCaption, CTQuillMBoard* pBoard, DWORD dwError, DWORD dwClose) {
  return _iShowError(pszCaption, pBoard, dwError, dwClose);
}

std::vector<TGroupLine> CTGroupSetupDialog::_Selection(DWORD dwKinds) const {
  std::vector<TGroupLine> lines;
  if (!m_pList || !m_pDriver) return lines;
  // The search starts before row 0, continues after each row found and ends on a negative result.
  for (int iRow = m_pList->iGetNextSelected(-1); iRow >= 0; iRow = m_pList->iGetNextSelected(iRow)) {
    // The row number is taken as the global line number, so the list must show the lines in that
    // order without gaps.
    TGroupLine line = {static_cast<DWORD>(iRow), nullptr, 0, 0};
    line.pBoard = m_pDriver->lpGetBoardByLine(line.dwGlobalLine, &line.dwLine);
    if (!line.pBoard) continue;
    line.dwKind = line.pBoard->dwGetLineKind(line.dwLine);
    // Kinds are tested as bits of a DWORD, so a kind of 32 or more has no bit and must be ruled
    // out before the shift.
    if (line.dwKind < 32 && (dwKinds & KIND_BIT(line.dwKind))) lines.push_back(line);
  }
  return lines;
}

// The first matching line supplies the values a group dialog starts from. With no match pCfg is
// left untouched.
BOOL CTGroupSetupDialog::_blFirstRecord(DWORD dwKinds, TLineCfg* pCfg) const {
  std::vector<TGroupLine> lines = _Selection(dwKinds);
  if (lines.empty()) return FALSE;
  lines.front().pBoard->GetLineConfig(lines.front().dwLine, pCfg);
  return TRUE;
}

// All lines share one scratch record, so finish with one line before reading the next.
TLineCfg* CTGroupSetupDialog::_pReadRecord(const TGroupLine& line) {
  line.pBoard->GetLineConfig(line.dwLine, m_pScratch.get());
  return m_pScratch.get();
}

// Sets the record on the board and stores the same record under the global line number, so the two
// stay in step.
void CTGroupSetupDialog::_WriteRecord(const TGroupLine& line, const TLineCfg* pRecord) {
  line.pBoard->SetLineConfig(line.dwLine, pRecord);
  dwPutLineConfigData(pRecord, line.dwGlobalLine);
}
