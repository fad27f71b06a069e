// The record dialog of one line.
#include <CTRecordDialogs.h>

#include <CTMessages.h>
#include <CTQuillMBoard.h>
#include <CTText.h>
#include <KorvetIds.h>

#include <string>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Sets up the recording of a line and switches it on and off. Bound controls change m_pCfg first,
// and _StoreAll then copies the settings to the board's record. The file name is not bound, so
// _ReadFileName has to fetch it before it can be stored. Plain recording and the oscillogram share
// one recorder: the oscillogram turns recording on by itself, and _Enable locks what must not
// change while either is on.
constexpr DWORD kRecordEnable = 1044;
constexpr DWORD kOscillogram = 1046;
constexpr DWORD kFileEdit = 1067;
constexpr DWORD kGain = 1095;
// These lists only let dwOnCommand recognise a control; a new button must also be added to the
// template and the radio group.
constexpr DWORD kCoderIds[] = {1045, 1048, 1049, 1052, 1055, 1058, 1060, 1062, 1066};
constexpr DWORD kDiskModeIds[] = {11315, 11316, 11358};
constexpr DWORD kLaneIds[] = {11285, 11286, 11287, 11288};
// Shown as the value in the error message when the line has no voice object.
constexpr DWORD kNoVoiceObject = 13;
constexpr int kFileNameChars = 128;  // 127 and the terminator

const SWControlTemplate kControls[] = {
    {SWC_GROUPBOX, 0, "Параметры записи", 10, 10, 420, 84},
    {SWC_CHECKBOX, kRecordEnable, "Запись голоса разрешена", 20, 30, 200, 22},
    {SWC_CHECKBOX, kOscillogram, "Запись осцилограммы", 230, 30, 190, 22},
    {SWC_STATIC, 1070, "Имя файла для записи", 20, 58, 140, 20},
    {SWC_EDIT, kFileEdit, "", 160, 56, 260, 24},
    {SWC_GROUPBOX, 1073, "Кодек для записи голоса", 10, 100, 180, 240},
    {SWC_RADIO, 1045, "GSM 0610", 20, 120, 160, 22, SWS_GROUP},
    {SWC_RADIO, 1048, "G711 MuLaw", 20, 144, 160, 22},
    {SWC_RADIO, 1049, "G711 aLaw", 20, 168, 160, 22},
    {SWC_RADIO, 1052, "PCM", 20, 192, 160, 22},
    {SWC_RADIO, 1055, "MS GSM 0610", 20, 216, 160, 22},
    {SWC_RADIO, 1058, "G729", 20, 240, 160, 22},
    {SWC_RADIO, 1060, "G723.1 MPMLQ", 20, 264, 160, 22},
    {SWC_RADIO, 1062, "G723.1 ACELP", 20, 288, 160, 22},
    {SWC_RADIO, 1066, "Прием факса", 20, 312, 160, 22},
    {SWC_GROUPBOX, 0, "Типы записываемого сигнала", 198, 100, 232, 124},
    {SWC_CHECKBOX, 11285, "W0 (провод 0)", 208, 120, 212, 22},
    {SWC_CHECKBOX, 11286, "W1 (провод 1)", 208, 144, 212, 22},
    {SWC_CHECKBOX, 11287, "UW (приведенное АЦП)", 208, 168, 212, 22},
    {SWC_CHECKBOX, 11288, "Us (напряжение)", 208, 192, 212, 22},
    {SWC_RADIO, 11315, "Записывать в разные файлы", 198, 232, 236, 22, SWS_GROUP},
    {SWC_RADIO, 11316, "Записывать в один файл", 198, 256, 236, 22},
    {SWC_RADIO, 11358, "Не записывать в файл (терять данные)", 198, 280, 240, 36},
    {SWC_GROUPBOX, 0, "Коэффициент передачи сигнала при записи", 10, 346, 420, 56},
    {SWC_TRACKBAR, kGain, "", 20, 368, 300, 26},
    {SWC_STATIC, 1103, "", 330, 370, 90, 20},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 330, 412, 100, 26},
};

// Indexed by slider position, with 0 dB at 5. The steps are 6 dB up to -3, 3 dB up to 18 and 6 dB
// again above that.
constexpr const char* kGainTexts[16] = {"-27", "-21", "-15", "-9", "-3", "0",  "3",  "6",
                                        "9",   "12",  "15",  "18", "24", "30", "36", "42"};

}  // namespace

const SWDialogTemplate g_RecordParamsTemplate{IDD_RECORD_PARAMS, "Запись. Линия", 440, 448, kControls};

// The mask keeps the index inside the table: 17 wraps to 1 and reads "-21".
const char* pszRecordGainText(DWORD dwGain) { return kGainTexts[dwGain & 15]; }

CTRecordParamsDialog::CTRecordParamsDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver)
    : CTLineSetupDialog(pParent, IDD_RECORD_PARAMS, dwGlobalLine, pDriver) {
  m_dwCloseCommand = 40024;
}

SWDialog* CTRecordParamsDialog::lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTRecordParamsDialog>(pParent, dwGlobalLine, pDriver));
}

DWORD CTRecordParamsDialog::dwOnCreate() {
  if (CTLineSetupDialog::dwOnCreate() != 0) return 1;
  SetIcon(KORVET_DIALOG_ICON);
  SetItemTextW(kFileEdit, m_pCfg->wszRecordFile);
  const BOOL blFxom = m_dwKind == LINE_KIND_FXOM;
  // Only FXOM lines offer the oscillogram. On other kinds a stored flag is cleared and saved, or
  // _Enable would lock the recording controls while the box that releases them is hidden.
  if (!blFxom && m_pCfg->dwOscillogram) {
    m_pCfg->dwOscillogram = 0;
    _Store(&TLineCfg::dwOscillogram);
  }
  _Add<SWCheckBox>(this, kRecordEnable, &m_pCfg->dwRecordEnable);
  m_pCoders = _Add<SWRadioButtonGroup>(this, &m_pCfg->dwRecordCoder, 1045, 1048, 1049, 1052, 1055, 1058, 1060, 1062,
                                       1066, 0);
  _Add<SWRadioButtonGroup>(this, &m_pCfg->dwDiskWriteMode, 11315, 11316, 11358, 0);
  _Add<SWCheckBox>(this, kOscillogram, &m_pCfg->dwOscillogram);
  ShowItem(kOscillogram, blFxom);
  _Add<SWCheckBox>(this, 11285, &m_pCfg->dwLaneW0);
  _Add<SWCheckBox>(this, 11286, &m_pCfg->dwLaneW1);
  _Add<SWCheckBox>(this, 11287, &m_pCfg->dwLaneUW);
  _Add<SWCheckBox>(this, 11288, &m_pCfg->dwLaneUs);
  // These groups only switch several controls together: the coder frame, the name label and the
  // name field here, the four signal boxes below.
  m_pCodecGroup = _Add<SWControlGroup>(this, 1073, 1070, kFileEdit, 0);
  m_pLaneGroup = _Add<SWControlGroup>(this, 11285, 11286, 11287, 11288, 0);
  m_pGain = _Add<SWTrackBar>(this, kGain, 0, 15, &m_pCfg->dwRecordGain, 1103);
  _ShowGain();
  // Uses the coder buttons and both groups, so it has to follow their creation.
  _Enable();
  return 0;
}

void CTRecordParamsDialog::_ShowGain() { m_pGain->wSetText("%s dB", pszRecordGainText(m_pCfg->dwRecordGain)); }

// With both flags off everything is open. Recording alone locks the coders, the file name and the
// oscillogram box, but leaves its own box free to stop it. The oscillogram locks the recording box
// and the signal boxes too, and leaves only its own box as the way out.
void CTRecordParamsDialog::_Enable() {
  const BOOL blOscillogram = m_pCfg->dwOscillogram != 0;
  const BOOL blRecording = m_pCfg->dwRecordEnable != 0;
  EnableItem(kRecordEnable, static_cast<BOOL>(!blOscillogram));
  const BOOL blChoose = !blOscillogram && !blRecording;
  EnableItem(kOscillogram, static_cast<BOOL>(blOscillogram || !blRecording));
  if (blChoose) {
    m_pCoders->Enable();
  } else {
    m_pCoders->Disable();
  }
  m_pCodecGroup->SetEnable(blChoose);
  // Recording alone meets neither condition, so the signal boxes keep the state they had.
  if (blOscillogram) m_pLaneGroup->SetEnable(FALSE);
  if (blChoose) m_pLaneGroup->SetEnable(TRUE);
}

// Takes at most 127 characters; a longer name is cut.
void CTRecordParamsDialog::_ReadFileName() {
  WCHAR wszName[kFileNameChars] = {};
  iGetItemText(kFileEdit, wszName, kFileNameChars);
  CopyPath(m_pCfg->wszRecordFile, wszName);
}

// The choices that need no request go to the board's record, which the poll and the recorder read. The
// record flag, the disk mode and the gain are stored by their own actions once the board took them, so
// that a refused arm never starts a recording at the next off-hook.
void CTRecordParamsDialog::_StoreChoices() {
  _Store(&TLineCfg::dwRecordCoder, &TLineCfg::dwLaneW0, &TLineCfg::dwLaneW1, &TLineCfg::dwLaneUW, &TLineCfg::dwLaneUs);
  TLineCfg record = {};
  m_pBoard->GetLineConfig(m_dwLine, &record);
  CopyPath(record.wszRecordFile, m_pCfg->wszRecordFile);
  m_pBoard->SetLineConfig(m_dwLine, &record);
}

void CTRecordParamsDialog::_ShowError(const char* pszCaption, DWORD dwMessageId, DWORD dwValue) {
  iShowMessage(hGetWnd(), hGetInstance(), Utf16(pszCaption).c_str(), MSG_ERROR, dwMessageId, dwValue);
}

void CTRecordParamsDialog::_ApplyRecord() {
  if (m_pCfg->dwRecordEnable) _ReadFileName();
  _StoreChoices();
  if (!m_pBoard->blIsVoiceReady(m_dwLine)) {
    if (DWORD dwError = m_pBoard->dwSetRecordMode(m_dwLine, m_pCfg->dwRecordCoder + 1)) {
      m_pBoard->dwGetLastMessageId();
      _ShowError("CTQuillMBoard::dwSetRecordMode", IDS_DEVICE_IO_FAILED, dwError);
      return;
    }
  }
  if (!m_pBoard->lpGetVoiceResource(m_dwLine)) {
    _ShowError("CTQuillMBoard::lpGetVoiceResource", IDS_PROGRAMMER_ERROR, kNoVoiceObject);
    return;
  }
  _Store(&TLineCfg::dwRecordEnable);
  if (m_pCfg->dwRecordEnable) {
    m_pBoard->StartRecord(m_dwLine);
  } else {
    m_pBoard->StopRecord(m_dwLine);
  }
}

void CTRecordParamsDialog::_ApplyOscillogram() {
  if (m_pCfg->dwOscillogram) {
    m_pCfg->dwRecordEnable = 1;
    _StoreChoices();
    _Store(&TLineCfg::dwOscillogram, &TLineCfg::dwRecordEnable);
    m_pBoard->StartRecord(m_dwLine);
  } else {
    m_pBoard->StopRecord(m_dwLine);
    m_pCfg->dwRecordEnable = 0;
    _Store(&TLineCfg::dwOscillogram, &TLineCfg::dwRecordEnable);
  }
  CheckItem(kRecordEnable, m_pCfg->dwRecordEnable);
}

void CTRecordParamsDialog::_ApplyDiskMode() {
  CTVoiceLine* pVoiceLine = m_pBoard->lpGetVoiceResource(m_dwLine);
  if (!pVoiceLine) {
    _ShowError("_SetFileMode>'CTQuillMBoard::lpGetVoiceResource'", IDS_PROGRAMMER_ERROR, kNoVoiceObject);
    return;
  }
  if (DWORD dwError = pVoiceLine->dwSetRecordFileMode(m_pCfg->dwDiskWriteMode)) {
    _ShowError("_SetFileMode>'CTQuillMBoard::dwStartRecord'", IDS_CALL_FAILED, dwError);
    return;
  }
  _Store(&TLineCfg::dwDiskWriteMode);
}

DWORD CTRecordParamsDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTLineSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  if (dwControlId == kRecordEnable) {
    _ApplyRecord();
    _Enable();
  } else if (dwControlId == kOscillogram) {
    _ApplyOscillogram();
    _Enable();
  } else if (blIsOneOf(dwControlId, kDiskModeIds)) {
    _ApplyDiskMode();
  } else if (blIsOneOf(dwControlId, kCoderIds) || blIsOneOf(dwControlId, kLaneIds)) {
    _StoreChoices();
  } else {
    return 0;
  }
  return 1;
}

DWORD CTRecordParamsDialog::dwOnClose() {
  if (m_pBoard) {
    _ReadFileName();
    _StoreChoices();
  }
  return CTLineSetupDialog::dwOnClose();
}

DWORD CTRecordParamsDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_pGain && m_pGain->dwIsTouch(uMsg, wParam, lParam)) {
    _ShowGain();
    if (DWORD dwError = m_pBoard->dwSetGainParams(m_dwLine, m_pCfg->dwRecordGain)) {
      iShowBoardError("CTQuillMBoard::dwSetGainParams", dwError, 0);
    } else {
      _Store(&TLineCfg::dwRecordGain);
    }
    return 0;
  }
  return CTLineSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
